// The PNG files ilbmtool writes, held to two checkers that share no code
// with it or each other: pngcheck (every chunk, CRC and the zlib stream)
// and netpbm's pngtopam, which must decode the pixels libspng decodes,
// for every kind of page, small ones deflated whole and large ones in
// strips on several threads.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "tests/support/test_host.h"
#include "tests/tool/tool_runner.h"

using namespace tooltest;

namespace {

ilbmtest::Image page(std::uint32_t width, std::uint32_t height, std::uint32_t planes) {
    ilbmtest::Image image = ilbmtest::image(width, height, planes);
    std::uint32_t state = width * 31u + height * 7u + planes;
    for (std::size_t i = 0; i < image.pixels.size(); ++i) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        // Smooth areas and noise, so that every filter has rows to win.
        const std::uint32_t smooth = static_cast<std::uint32_t>(i % width + i / width * 3);
        const std::uint32_t value = (i / width) % 3 == 0 ? state : smooth * 0x010203u;
        image.pixels[i] = planes == 24 ? (value & 0xFFFFFF) : (value & ((1u << planes) - 1));
    }
    if (planes <= 8) {
        std::vector<Rgb> colours;
        for (std::uint32_t c = 0; c < (1u << planes); ++c)
            colours.push_back({static_cast<std::uint8_t>(c * 5), static_cast<std::uint8_t>(255 - c), 77});
        image.colors = colours;
    }
    return image;
}

bool have(const char* program) {
    return std::system(("command -v " + std::string(program) + " >/dev/null 2>&1").c_str()) == 0;
}

// The RGB bytes netpbm decodes from the PNG.
Bytes netpbmPixels(const std::string& png) {
    const std::string ppm = ilbmtest::tempPath("netpbm.ppm");
    const ToolRun run = runShell("pngtopam '" + png + "' | ppmtoppm >'" + ppm + "'");
    EXPECT_EQ(run.status, 0) << run.err;
    Bytes bytes = ilbmtest::readFile(ppm);
    // Past the three header lines.
    std::size_t at = 0;
    for (int lines = 0; lines < 3 && at < bytes.size(); ++at)
        if (bytes[at] == '\n') ++lines;
    return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.end());
}

}  // namespace

TEST(PngOutput, EveryKindOfPagePassesPngcheckAndDecodesAlikeInTwoReaders) {
    if (!have("pngcheck") || !have("pngtopam")) GTEST_SKIP() << "pngcheck or netpbm missing (scripts/setup.sh)";
    struct Case {
        std::uint32_t width, height, planes;
        const char* jobs;  // "" for the single form
    };
    // 1400 x 1100 at 24 bits is past what is deflated whole: strips.
    for (const Case c : {Case{13, 7, 1, ""}, Case{33, 9, 2, ""}, Case{17, 12, 4, ""}, Case{31, 5, 5, ""},
                         Case{64, 40, 8, ""}, Case{1, 1, 24, ""}, Case{77, 41, 24, ""}, Case{1400, 1100, 24, ""},
                         Case{1400, 1100, 24, "16"}, Case{2500, 1800, 8, ""}}) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height) + ", " + std::to_string(c.planes) +
                     " planes" + (*c.jobs ? std::string(", batch -j ") + c.jobs : ""));
        const std::string in = ilbmtest::writeTemp(page(c.width, c.height, c.planes).file(), "page.iff");
        std::string png;
        if (*c.jobs) {
            const std::string out = ilbmtest::tempPath("png-batch");
            ASSERT_EQ(runTool({"convert", "-q", "-j", c.jobs, "-o", out, in}).status, 0);
            png = out + "/" + std::filesystem::path(in).stem().string() + ".png";
        } else {
            png = ilbmtest::tempPath("page.png");
            ASSERT_EQ(runTool({"convert", in, png}).status, 0);
        }
        const ToolRun check = runShell("pngcheck '" + png + "'");
        EXPECT_EQ(check.status, 0) << check.out << check.err;
        const Png decoded = readPng(png);
        ASSERT_TRUE(decoded.ok) << decoded.error;
        EXPECT_EQ(decoded.width, c.width);
        EXPECT_EQ(decoded.height, c.height);
        Bytes spngPixels;
        for (const Rgb& p : decoded.pixels) spngPixels.insert(spngPixels.end(), {p.r, p.g, p.b});
        EXPECT_TRUE(netpbmPixels(png) == spngPixels);
        // And the pixels are the page's, as the PPM output has them.
        const std::string ppm = ilbmtest::tempPath("page.ppm");
        ASSERT_EQ(runTool({"convert", in, ppm}).status, 0);
        const Bytes direct = ilbmtest::readFile(ppm);
        EXPECT_TRUE(direct.size() >= spngPixels.size() &&
                    Bytes(direct.end() - static_cast<std::ptrdiff_t>(spngPixels.size()), direct.end()) == spngPixels);
    }
}
