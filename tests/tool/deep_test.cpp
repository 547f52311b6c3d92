// Pages of more than 24 planes through ilbmtool: 32 planes become red,
// green, blue and alpha, and a depth the tool cannot split into channels is
// refused in words rather than written as some other picture.
#include <gtest/gtest.h>
#include <spng.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "tests/support/ilbm_builder.h"
#include "tests/tool/tool_runner.h"

using namespace tooltest;

namespace {

// 32-plane pixels: red in planes 0-7, green 8-15, blue 16-23, alpha 24-31.
ilbmtest::Image rgbaImage(std::uint32_t width, std::uint32_t height) {
    ilbmtest::Image img = ilbmtest::image(width, height, 32);
    for (std::size_t i = 0; i < img.pixels.size(); ++i) {
        const auto v = static_cast<std::uint32_t>(i);
        img.pixels[i] = (v * 7 & 0xFF) | (v * 13 & 0xFF) << 8 | (v * 29 & 0xFF) << 16 | (255 - (v * 3 & 0xFF)) << 24;
    }
    img.compression = 1;
    return img;
}

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

TEST(ToolDeepPages, ThirtyTwoPlanesBecomeRgbaInPamAndPngAndRgbInPpm) {
    const ilbmtest::Image img = rgbaImage(13, 3);
    const std::string in = ilbmtest::writeTemp(img.file(), "rgba.iff");
    const std::string pam = ilbmtest::tempPath("rgba.pam"), ppm = ilbmtest::tempPath("rgba.ppm"),
                      png = ilbmtest::tempPath("rgba.png");
    for (const std::string& out : {pam, ppm, png}) {
        const ToolRun run = runTool({"convert", in, out});
        ASSERT_EQ(run.status, 0) << out << ": " << run.err;
    }
    const std::string pamText = slurp(pam);
    const std::string pamHeader = "P7\nWIDTH 13\nHEIGHT 3\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
    ASSERT_EQ(pamText.substr(0, pamHeader.size()), pamHeader);
    ASSERT_EQ(pamText.size(), pamHeader.size() + 13 * 3 * 4);
    const std::string ppmText = slurp(ppm);
    const std::string ppmHeader = "P6\n13 3\n255\n";
    ASSERT_EQ(ppmText.substr(0, ppmHeader.size()), ppmHeader);
    ASSERT_EQ(ppmText.size(), ppmHeader.size() + 13 * 3 * 3);
    for (std::size_t i = 0; i < img.pixels.size(); ++i) {
        const std::uint32_t v = img.pixels[i];
        for (std::size_t c = 0; c < 4; ++c) {
            const auto want = static_cast<unsigned char>(v >> (8 * c));
            EXPECT_EQ(static_cast<unsigned char>(pamText[pamHeader.size() + 4 * i + c]), want) << i << " " << c;
            if (c < 3) {
                EXPECT_EQ(static_cast<unsigned char>(ppmText[ppmHeader.size() + 3 * i + c]), want) << i;
            }
        }
    }
    const Png decoded = readPng(png);
    ASSERT_TRUE(decoded.ok) << decoded.error;
    EXPECT_EQ(decoded.colourType, SPNG_COLOR_TYPE_TRUECOLOR_ALPHA);
    for (std::size_t i = 0; i < img.pixels.size(); ++i) {
        const std::uint32_t v = img.pixels[i];
        EXPECT_EQ(decoded.pixels[i].r, v & 0xFF);
        EXPECT_EQ(decoded.pixels[i].g, v >> 8 & 0xFF);
        EXPECT_EQ(decoded.pixels[i].b, v >> 16 & 0xFF);
    }
}

TEST(ToolDeepPages, SavedAgainAsIlbmTheyKeepTheirColours) {
    const ilbmtest::Image img = rgbaImage(5, 2);
    const std::string in = ilbmtest::writeTemp(img.file(), "rgba.iff");
    const std::string again = ilbmtest::tempPath("again.iff"), png = ilbmtest::tempPath("again.png");
    ASSERT_EQ(runTool({"convert", in, again, "--depth", "24"}).status, 0);
    const ToolRun run = runTool({"convert", again, png});
    ASSERT_EQ(run.status, 0) << run.err;
    const Png decoded = readPng(png);
    ASSERT_TRUE(decoded.ok) << decoded.error;
    for (std::size_t i = 0; i < img.pixels.size(); ++i) {
        EXPECT_EQ(decoded.pixels[i].r, img.pixels[i] & 0xFF);
        EXPECT_EQ(decoded.pixels[i].b, img.pixels[i] >> 16 & 0xFF);
    }
}

TEST(ToolDeepPages, DepthsWithoutKnownChannelsAreRefusedInWords) {
    for (const std::uint32_t planes : {12u, 16u + 4u, 31u}) {
        const std::string in = ilbmtest::writeTemp(ilbmtest::image(9, 2, planes).file(), "deep.iff");
        for (const char* ext : {".png", ".pam", ".ppm"}) {
            const std::string out = ilbmtest::tempPath(std::string("deep") + ext);
            const ToolRun run = runTool({"convert", in, out});
            EXPECT_EQ(run.status, 1) << planes << ext;
            EXPECT_TRUE(run.oneErrorLine()) << run.err;
            EXPECT_NE(run.err.find("the image has " + std::to_string(planes) + " bitplanes"), std::string::npos)
                << run.err;
            EXPECT_FALSE(std::filesystem::exists(out)) << out;
        }
        EXPECT_EQ(runTool({"convert", in, ilbmtest::tempPath("deep.iff")}).status, 1) << planes;
    }
}
