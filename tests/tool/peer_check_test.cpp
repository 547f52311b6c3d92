// Saved files as the independent readers see them: ilbmtoppm decodes them
// without a warning (no pad byte counted in a chunk, no odd lengths) and
// ffprobe shows square pixels, whatever the depth and shape, and after
// every edit of a multi-page file.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/tool/tool_runner.h"

using namespace tooltest;

namespace {

std::string savedPng(std::uint32_t width, std::uint32_t height, std::uint32_t colours, const char* name) {
    std::vector<Rgb> pixels;
    for (std::uint32_t i = 0; i < width * height; ++i) {
        const std::uint32_t c = colours == 0 ? i : (i * 7 + i / width) % colours;
        pixels.push_back({static_cast<std::uint8_t>(c * 29 + 93), static_cast<std::uint8_t>(c * 13 + 1),
                          static_cast<std::uint8_t>(c * 5 + 7)});
    }
    const std::string path = ilbmtest::tempPath(name);
    writePng(path, width, height, PngKind::Rgb, pixels);
    return path;
}

TEST(PeerCheck, EveryDepthAndShapeSavesAFileThePeersReadCleanly) {
    struct Case {
        std::uint32_t width, height, colours;  // colours 0: all different
        std::vector<std::string> extra;
    };
    // Odd packed bodies (17 x 1 at 1 bit), wide and tall shapes whose old
    // aspect bytes were far from square, every plain depth and 24 bits.
    const std::vector<Case> cases = {
        {17, 1, 2, {}},    {640, 480, 2, {}},  {320, 200, 5, {}},   {33, 9, 16, {}},          {31, 7, 32, {}},
        {101, 3, 60, {}},  {64, 64, 200, {}},  {48, 36, 0, {}},     {15, 41, 3, {"--depth", "8"}},
        {1, 1, 1, {}},     {300, 2, 4, {"--depth", "24"}},
    };
    for (const Case& c : cases) {
        const std::string png = savedPng(c.width, c.height, c.colours, "peer.png");
        const std::string ilbm = ilbmtest::tempPath("peer.iff");
        std::vector<std::string> args = {"convert", png, ilbm};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const ToolRun run = runTool(args);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(peerComplaints(ilbm), "") << c.width << "x" << c.height << ", " << c.colours << " colours";
    }
}

TEST(PeerCheck, MultiPageEditsKeepEveryLengthRight) {
    // Pages of odd packed length appended, inserted, replaced and deleted:
    // the CAT length stays the file's size - 8 and every page whole.
    const std::string cat = ilbmtest::tempPath("pages.iff");
    std::filesystem::remove(cat);
    const std::string odd = savedPng(17, 1, 2, "odd.png");
    const std::string even = savedPng(40, 6, 9, "even.png");
    const std::vector<std::vector<std::string>> edits = {
        {"convert", odd, cat, "--append"},          {"convert", even, cat, "--append"},
        {"convert", odd, cat, "--insert", "1"},     {"convert", even, cat, "--replace", "2"},
        {"convert", odd, cat, "--append"},          {"delete", cat, "3"},
    };
    for (const auto& edit : edits) {
        const ToolRun run = runTool(edit);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(peerComplaints(cat), "") << edit[0] << " " << edit.back();
    }
    const ToolRun pages = runTool({"pages", cat});
    EXPECT_EQ(pages.status, 0) << pages.err;
}

}  // namespace
