// ilbmtool convert IN... OUT.anim: frames from PNGs or from every page of
// an animation, one FORM ANIM that ffmpeg decodes to the same frames, not
// much larger than the animation they came from; frames of another size
// refused in words; --fps in each frame's time.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "tests/tool/tool_runner.h"

using namespace tooltest;

namespace {

// ffmpeg's decoded frames, as RGB bytes one after the other.
Bytes ffmpegFrames(const std::string& path) {
    const std::string raw = ilbmtest::tempPath("anim.raw");
    const std::string command =
        "ffmpeg -v error -y -i '" + path + "' -fps_mode passthrough -f rawvideo -pix_fmt rgb24 '" + raw + "'";
    if (std::system(command.c_str()) != 0) return {};
    return ilbmtest::readFile(raw);
}

TEST(ToolAnim, TheFramesOfARealAnimationAsPngsMakeAnAnimationFfmpegShowsAlike) {
    const std::string source = corpusDir() + "/wild/ab3_test1.anim";
    if (!std::filesystem::exists(source)) GTEST_SKIP() << "no " << source;
    const std::string folder = ilbmtest::tempPath("anim_frames");
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    ASSERT_EQ(runTool({"convert", source, folder + "/f-%02d.png", "--all-pages"}).status, 0);
    std::vector<std::string> args = {"convert"};
    for (int f = 1; f <= 63; ++f) {
        char name[16];
        std::snprintf(name, sizeof name, "/f-%02d.png", f);
        args.push_back(folder + name);
    }
    const std::string made = ilbmtest::tempPath("made.anim");
    args.push_back(made);
    const ToolRun run = runTool(args);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    const Bytes original = ffmpegFrames(source);
    ASSERT_EQ(original.size(), std::size_t{320} * 256 * 3 * 63);
    EXPECT_TRUE(ffmpegFrames(made) == original) << "ffmpeg decodes other frames";
    const auto size = std::filesystem::file_size(made), theirs = std::filesystem::file_size(source);
    EXPECT_LE(static_cast<double>(size), 1.25 * static_cast<double>(theirs)) << size << " bytes against " << theirs;

    // All pages of the animation itself, in one go, give the same.
    const std::string again = ilbmtest::tempPath("again.anim");
    ASSERT_EQ(runTool({"convert", source, again}).status, 0);
    EXPECT_TRUE(ffmpegFrames(again) == original);
}

TEST(ToolAnim, FramesOfAnotherSizeAreRefusedInWordsAndFpsSetsTheTimes) {
    const std::string a = ilbmtest::tempPath("a.png"), b = ilbmtest::tempPath("b.png"), c = ilbmtest::tempPath("c.png");
    writePng(a, 20, 10, PngKind::Rgb, manyColours(20, 10));
    writePng(b, 20, 10, PngKind::Rgb, std::vector<Rgb>(200, Rgb{9, 99, 199}));
    writePng(c, 21, 10, PngKind::Rgb, manyColours(21, 10));
    const std::string out = ilbmtest::tempPath("three.anim");
    std::filesystem::remove(out);
    const ToolRun refused = runTool({"convert", a, b, c, out});
    EXPECT_EQ(refused.status, 1);
    EXPECT_TRUE(refused.oneErrorLine()) << refused.err;
    EXPECT_NE(refused.err.find("frame 3"), std::string::npos) << refused.err;
    EXPECT_NE(refused.err.find("21 x 10"), std::string::npos) << refused.err;
    EXPECT_FALSE(std::filesystem::exists(out));

    const ToolRun made = runTool({"convert", a, b, a, out, "--fps", "20", "--mode", "ham6"});
    ASSERT_EQ(made.status, 0) << made.err;
    const Bytes file = ilbmtest::readFile(out);
    // Frame 2's ANHD: its time 3 jiffies, after frame 1's FORM.
    const std::size_t second = 12 + 8 + (static_cast<std::size_t>(file[16] << 24 | file[17] << 16 | file[18] << 8 | file[19]) + 1) / 2 * 2;
    ASSERT_LT(second + 40, file.size());
    EXPECT_EQ(std::string(file.begin() + static_cast<std::ptrdiff_t>(second + 12),
                          file.begin() + static_cast<std::ptrdiff_t>(second + 16)), "ANHD");
    EXPECT_EQ(file[second + 20 + 17], 3);
    EXPECT_EQ(ffmpegFrames(out).size(), std::size_t{20} * 10 * 3 * 3);
}

}  // namespace
