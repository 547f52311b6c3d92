// ilbmtool on animations: info and pages list the frames, convert writes
// them, and what the module refuses of an animation is said in words.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "tests/support/anim_builder.h"
#include "tests/tool/tool_runner.h"

using namespace tooltest;

namespace {

std::vector<Rgb> map8() {
    std::vector<Rgb> colours;
    for (std::uint8_t i = 0; i < 8; ++i) colours.push_back({static_cast<std::uint8_t>(i * 30), static_cast<std::uint8_t>(200 - i * 20), 7});
    return colours;
}

// Three frames of 16 x 2, 3 planes; frame 3 in method `third`.
Bytes animation(int third) {
    ilbmtest::Image first = ilbmtest::image(16, 2, 3);
    first.colors = map8();
    for (std::size_t i = 0; i < first.pixels.size(); ++i) first.pixels[i] = static_cast<std::uint32_t>(i % 8);
    std::vector<std::uint32_t> second = first.pixels;
    second[1] = 7;
    std::vector<std::uint32_t> last = second;
    last[17] = 6;
    std::vector<Bytes> frames = ilbmtest::animFrames(first, {{second, 5, 0, 0, {}}, {last, 5, 0, 1, {}}});
    if (third != 5) frames[2] = ilbmtest::form("ILBM", {ilbmtest::anhd(static_cast<std::uint8_t>(third)),
                                                       ilbmtest::chunk("DLTA", Bytes(64, 0))});
    return ilbmtest::anim(frames);
}

TEST(ToolAnim, InfoAndPagesListTheFrames) {
    const std::string path = ilbmtest::writeTemp(animation(5), "walk.anim");
    const ToolRun pages = runTool({"pages", path});
    ASSERT_EQ(pages.status, 0) << pages.err;
    EXPECT_NE(pages.out.find("animation of 3 frames"), std::string::npos) << pages.out;
    EXPECT_NE(pages.out.find("page 3: 16 x 2, 3 bits per pixel, Delta Method 5"), std::string::npos) << pages.out;
    const ToolRun info = runTool({"info", path});
    ASSERT_EQ(info.status, 0) << info.err;
    EXPECT_TRUE(std::regex_search(info.out, std::regex("3 of 3 +ANIM +16 x 2"))) << info.out;
    const ToolRun json = runTool({"info", "--json", path});
    ASSERT_EQ(json.status, 0) << json.err;
    EXPECT_NE(json.out.find("\"page\": 3, \"pageCount\": 3, \"format\": \"ANIM\", \"formatId\": 112"), std::string::npos)
        << json.out;
}

TEST(ToolAnim, ConvertWritesEveryFrame) {
    const std::string path = ilbmtest::writeTemp(animation(5), "walk.anim");
    const std::string stem = ilbmtest::tempPath("frame");
    ASSERT_EQ(runTool({"convert", path, stem + "-%d.png", "--all-pages"}).status, 0);
    const Png second = readPng(stem + "-2.png"), third = readPng(stem + "-3.png");
    ASSERT_TRUE(second.ok && third.ok);
    EXPECT_EQ(second.indices[1], 7);
    EXPECT_EQ(second.indices[17], 1);
    // Frame 3 is frame 2 (its delta's base: interleave 1) with one more
    // change.
    EXPECT_EQ(third.indices[1], 7);
    EXPECT_EQ(third.indices[17], 6);
    EXPECT_FALSE(std::filesystem::exists(stem + "-4.png"));
}

// Five double-buffered frames, frame 3's delta skipping past the last row.
Bytes damagedThird() {
    ilbmtest::Image first = ilbmtest::image(16, 2, 3);
    first.colors = map8();
    const ilbmtest::AnimStep still{first.pixels, 5, 0, 0, {}};
    std::vector<Bytes> frames = ilbmtest::animFrames(first, {still, still, still, still});
    frames[2] = ilbmtest::form("ILBM", {ilbmtest::anhd(5), ilbmtest::chunk("DLTA", ilbmtest::deltaWithPointers({64}, {1, 9}))});
    return ilbmtest::anim(frames);
}

TEST(ToolAnim, AllPagesKeepThePagesBeforeADamagedFrameAndNameIt) {
    const std::string path = ilbmtest::writeTemp(damagedThird(), "damaged.anim");
    const ToolRun run = runTool({"convert", path, "-", "--all-pages", "--format", "ppm"});
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(run.oneErrorLine()) << run.err;
    EXPECT_NE(run.err.find("damaged.anim: frame 3 is damaged: its delta (DLTA), ANHD or BODY does not decode"),
              std::string::npos)
        << run.err;
    // Pages 1 and 2, whole, on standard output.
    const std::string one = "P6\n16 2\n255\n";
    ASSERT_EQ(run.out.size(), 2 * (one.size() + 16 * 2 * 3));
    EXPECT_EQ(run.out.substr(0, one.size()), one);
    EXPECT_EQ(run.out.substr(one.size() + 96, one.size()), one);
    // To files: those of pages 1 and 2, none of page 3.
    const std::string stem = ilbmtest::tempPath("kept");
    EXPECT_EQ(runTool({"convert", path, stem + "-%d.png", "--all-pages"}).status, 1);
    EXPECT_TRUE(readPng(stem + "-1.png").ok);
    EXPECT_TRUE(readPng(stem + "-2.png").ok);
    EXPECT_FALSE(std::filesystem::exists(stem + "-3.png"));
    // Page 4 is built on page 2, not on the damaged one.
    EXPECT_EQ(runTool({"convert", path, ilbmtest::tempPath("four.png"), "--page", "4"}).status, 0);
    const ToolRun five = runTool({"convert", path, ilbmtest::tempPath("five.png"), "--page", "5"});
    EXPECT_EQ(five.status, 1);
    EXPECT_NE(five.err.find("frame 5 cannot be decoded"), std::string::npos) << five.err;
}

TEST(ToolAnim, AllPagesOfAMultiPageFileInOneStream) {
    ilbmtest::Image a = ilbmtest::image(16, 2, 3), b = ilbmtest::image(8, 3, 1);
    a.colors = map8();
    const std::string path = ilbmtest::writeTemp(ilbmtest::cat({a.file(), b.file()}), "two.iff");
    const ToolRun run = runTool({"convert", path, "-", "--all-pages", "--format", "ppm"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out.size(), std::string("P6\n16 2\n255\n").size() + 96 + std::string("P6\n8 3\n255\n").size() + 72);
}

TEST(ToolAnim, AnUnknownDeltaMethodIsNamed) {
    const std::string path = ilbmtest::writeTemp(animation(3), "method3.anim");
    const ToolRun run = runTool({"convert", path, ilbmtest::tempPath("out.png"), "--page", "3"});
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(run.oneErrorLine()) << run.err;
    EXPECT_TRUE(std::regex_search(
        run.err, std::regex("frame 3 is coded with animation delta method 3 \\(word delta\\), which the module does "
                            "not decode")))
        << run.err;
    // The frames before it still convert.
    EXPECT_EQ(runTool({"convert", path, ilbmtest::tempPath("two.png"), "--page", "2"}).status, 0);
}

TEST(ToolAnim, NoPageIsAddedToOrDeletedFromAnAnimation) {
    const Bytes bytes = animation(5);
    const std::string path = ilbmtest::writeTemp(bytes, "walk.anim");
    const std::string png = ilbmtest::tempPath("page.png");
    writePng(png, 2, 2, PngKind::Rgb, std::vector<Rgb>(4, Rgb{1, 2, 3}));
    const ToolRun append = runTool({"convert", png, path, "--append"});
    EXPECT_EQ(append.status, 1);
    EXPECT_NE(append.err.find("is an animation (FORM ANIM)"), std::string::npos) << append.err;
    const ToolRun remove = runTool({"delete", path, "2"});
    EXPECT_EQ(remove.status, 1);
    EXPECT_NE(remove.err.find("is an animation (FORM ANIM)"), std::string::npos) << remove.err;
    EXPECT_EQ(ilbmtest::readFile(path), bytes);
}

}  // namespace
