// Pages of more than 24 planes through ilbmtool: 32 planes become red,
// green, blue and alpha, and a depth the tool cannot split into channels is
// refused in words rather than written as some other picture.
#include <gtest/gtest.h>
#include <spng.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "tests/support/deep_builder.h"
#include "tests/support/rgfx_builder.h"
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

namespace {

// A 64-plane image, stored plainly: red, green, blue and alpha of 16 bits
// each from plane 0 up, every component's high byte in its lower 8 planes.
struct Rgba16Image {
    std::uint32_t width, height;
    std::vector<std::array<std::uint16_t, 4>> pixels;
    ilbmtest::Bytes file() const {
        const std::uint32_t planeBytes = (width + 15) / 16 * 2;
        ilbmtest::Bytes body;
        for (std::uint32_t y = 0; y < height; ++y) {
            for (std::uint32_t k = 0; k < 64; ++k) {
                ilbmtest::Bytes plane(planeBytes, 0);
                const std::uint32_t component = k / 16, byteOf = (k % 16) / 8, bit = k % 8;
                for (std::uint32_t x = 0; x < width; ++x) {
                    const std::uint16_t v = pixels[y * width + x][component];
                    const std::uint32_t byte = byteOf == 0 ? v >> 8 : v & 0xFF;
                    if ((byte >> bit) & 1u) plane[x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
                }
                ilbmtest::append(body, plane);
            }
        }
        return ilbmtest::form("ILBM", {ilbmtest::bmhd(width, height, 64), ilbmtest::chunk("BODY", body)});
    }
};

}  // namespace

TEST(ToolDeepPages, SixtyFourPlanesBecome16BitRgbaInPngAndPamAnd16BitRgbInPpm) {
    Rgba16Image img{7, 2, {}};
    for (std::uint32_t i = 0; i < 14; ++i)
        img.pixels.push_back({static_cast<std::uint16_t>(i * 4099 + 1), static_cast<std::uint16_t>(i * 257 * 3 + 0x80),
                              static_cast<std::uint16_t>(0xFFFF - i * 1111), static_cast<std::uint16_t>(i * 0x1234)});
    const std::string in = ilbmtest::writeTemp(img.file(), "rgba16.iff");
    const std::string pam = ilbmtest::tempPath("rgba16.pam"), ppm = ilbmtest::tempPath("rgba16.ppm"),
                      png = ilbmtest::tempPath("rgba16.png");
    for (const std::string& out : {pam, ppm, png}) {
        const ToolRun run = runTool({"convert", in, out});
        ASSERT_EQ(run.status, 0) << out << ": " << run.err;
    }
    const std::string pamText = slurp(pam);
    const std::string pamHeader = "P7\nWIDTH 7\nHEIGHT 2\nDEPTH 4\nMAXVAL 65535\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
    ASSERT_EQ(pamText.substr(0, pamHeader.size()), pamHeader);
    ASSERT_EQ(pamText.size(), pamHeader.size() + 14 * 8);
    const std::string ppmText = slurp(ppm);
    const std::string ppmHeader = "P6\n7 2\n65535\n";
    ASSERT_EQ(ppmText.substr(0, ppmHeader.size()), ppmHeader);
    ASSERT_EQ(ppmText.size(), ppmHeader.size() + 14 * 6);
    const auto sample = [](const std::string& text, std::size_t at) {
        return static_cast<std::uint16_t>(static_cast<unsigned char>(text[at]) << 8 | static_cast<unsigned char>(text[at + 1]));
    };
    for (std::size_t i = 0; i < img.pixels.size(); ++i) {
        for (std::size_t c = 0; c < 4; ++c) {
            EXPECT_EQ(sample(pamText, pamHeader.size() + 8 * i + 2 * c), img.pixels[i][c]) << i << " " << c;
            if (c < 3) {
                EXPECT_EQ(sample(ppmText, ppmHeader.size() + 6 * i + 2 * c), img.pixels[i][c]) << i << " " << c;
            }
        }
    }
    const std::string pngBytes = slurp(png);
    spng_ctx* ctx = spng_ctx_new(0);
    spng_set_png_buffer(ctx, pngBytes.data(), pngBytes.size());
    spng_ihdr ihdr{};
    ASSERT_EQ(spng_get_ihdr(ctx, &ihdr), 0);
    EXPECT_EQ(ihdr.color_type, SPNG_COLOR_TYPE_TRUECOLOR_ALPHA);
    EXPECT_EQ(ihdr.bit_depth, 16);
    std::vector<std::uint16_t> decoded(14 * 4);
    ASSERT_EQ(spng_decode_image(ctx, decoded.data(), decoded.size() * 2, SPNG_FMT_RGBA16, 0), 0);
    spng_ctx_free(ctx);
    for (std::size_t i = 0; i < img.pixels.size(); ++i)
        for (std::size_t c = 0; c < 4; ++c) EXPECT_EQ(decoded[4 * i + c], img.pixels[i][c]) << i << " " << c;
}

// info names a single image by its own form, a multi-page file by its
// group.
TEST(ToolInfo, NamesEachFileByItsForm) {
    ilbmtest::DeepImage deep;
    deep.width = 2;
    deep.height = 1;
    deep.elements = {{ilbmtest::DEEP_R, 8}, {ilbmtest::DEEP_G, 8}, {ilbmtest::DEEP_B, 8}};
    deep.pixels = Bytes(6, 7);
    const ilbmtest::Image chunky = ilbmtest::image(6, 2, 8);
    ilbmtest::RgfxImage rgfx;
    rgfx.width = 3;
    rgfx.height = 1;
    rgfx.pixels = Bytes{0, 1, 2};
    Bytes list;
    ilbmtest::appendId(list, "ILBM");
    ilbmtest::append(list, ilbmtest::image(8, 2, 1).file());
    const struct {
        const char* format;
        Bytes file;
    } cases[] = {
        {"ILBM", ilbmtest::image(8, 2, 1).file()},
        {"DEEP", deep.file()},
        {"RGB8", ilbmtest::runPixelFile(false, 2, 1, ilbmtest::runPixelBody(false, {1, 2}))},
        {"RGBN", ilbmtest::runPixelFile(true, 2, 1, ilbmtest::runPixelBody(true, {1, 2}))},
        {"PBM", chunky.chunkyFile()},
        {"ACBM", chunky.contiguousFile()},
        {"CAT", ilbmtest::cat({ilbmtest::image(8, 2, 1).file()})},
        {"LIST", ilbmtest::chunk("LIST", list)},
        {"RGFX", rgfx.file()},
    };
    for (const auto& c : cases) {
        const ToolRun run = runTool({"info", "--json", ilbmtest::writeTemp(c.file, "form.iff")});
        ASSERT_EQ(run.status, 0) << c.format << ": " << run.err;
        EXPECT_NE(run.out.find(std::string("\"format\": \"") + c.format + "\""), std::string::npos) << run.out;
    }
}
