// FORM DEEP, RGB8 and RGBN through fltInfo and fltLoad. Each is delivered
// as an ILBM of the same depth without CMAP is: 24 bits blue, green, red;
// 32 alpha, blue, green, red; 48 and 64 the same with each component's low
// byte before its high byte. The fixtures state their pixels.
#include <string>
#include <vector>

#include "core/result_codes.h"
#include "host/host_records.h"
#include "tests/support/deep_builder.h"
#include "tests/support/host_calls.h"

using namespace ilbm;
using namespace ilbmtest;

namespace {

class TrueColourLoad : public KernelResources {};

// Components of pixel i: red, green, blue, alpha (16-bit: high byte the
// 8-bit value, low byte its complement), in steps of at most 8 from 0, so
// that TVDC's table reaches each.
std::uint32_t component(std::size_t i, int c) {
    return static_cast<std::uint32_t>((i * 3 + c * 5 + (i / 4) % 3) % 6 + c);
}

struct DeepCase {
    std::string name;
    std::vector<DeepElementSpec> elements;
    std::uint16_t compression;
    bool location;  // a DLOC gives the size, the DGBL another
    std::int32_t bitsPerPixel;
};

// File bytes of a pixel in the element order; the host's bytes as stated
// in the header comment.
Bytes filePixel(const DeepCase& c, std::size_t i) {
    Bytes out;
    for (const DeepElementSpec& e : c.elements) {
        const std::uint32_t v = component(i, e.type - 1);
        out.push_back(static_cast<std::uint8_t>(v));
        if (e.bits == 16) out.push_back(static_cast<std::uint8_t>(~v));
    }
    return out;
}

Bytes hostPixel(const DeepCase& c, std::size_t i) {
    const bool wide = c.elements[0].bits == 16;
    const bool alpha = c.elements.size() == 4;
    Bytes out;
    for (int comp = alpha ? 3 : 2; comp >= 0; --comp) {
        const std::uint32_t v = component(i, comp);
        if (wide) out.push_back(static_cast<std::uint8_t>(~v));
        out.push_back(static_cast<std::uint8_t>(v));
    }
    return out;
}

TEST_F(TrueColourLoad, DeepLayoutsAndCompressionsGiveTheStatedPixels) {
    const std::vector<DeepElementSpec> rgb{{DEEP_R, 8}, {DEEP_G, 8}, {DEEP_B, 8}};
    const std::vector<DeepElementSpec> bgra{{DEEP_B, 8}, {DEEP_G, 8}, {DEEP_R, 8}, {DEEP_A, 8}};
    const std::vector<DeepElementSpec> rgb16{{DEEP_R, 16}, {DEEP_G, 16}, {DEEP_B, 16}};
    const std::vector<DeepElementSpec> argb16{{DEEP_A, 16}, {DEEP_R, 16}, {DEEP_G, 16}, {DEEP_B, 16}};
    const std::vector<DeepCase> cases = {
        {"RGB, plain", rgb, 0, false, 24},       {"RGB, ByteRun1", rgb, 1, false, 24},
        {"RGB, TVDC", rgb, 5, false, 24},        {"BGRA, plain, DLOC", bgra, 0, true, 32},
        {"BGRA, ByteRun1", bgra, 1, false, 32},  {"BGRA, TVDC, DLOC", bgra, 5, true, 32},
        {"RGB 16-bit, plain", rgb16, 0, false, 48}, {"RGB 16-bit, ByteRun1", rgb16, 1, true, 48},
        {"ARGB 16-bit, ByteRun1", argb16, 1, false, 64}, {"ARGB 16-bit, plain", argb16, 0, false, 64},
    };
    for (const DeepCase& c : cases) {
        SCOPED_TRACE(c.name);
        DeepImage deep;
        deep.width = 13;  // odd: rows of an odd number of bytes
        deep.height = 4;
        deep.elements = c.elements;
        deep.compression = c.compression;
        for (std::size_t i = 0; i < 13 * 4; ++i) append(deep.pixels, filePixel(c, i));
        if (c.location) {
            deep.displayWidth = 640;  // the display's size, not the picture's
            deep.displayHeight = 480;
        }
        const std::string path = writeTemp(deep.file(), "deep.iff");
        const InfoResult info = infoFor(path);
        ASSERT_EQ(info.result, FLT_SUCCESS);
        EXPECT_EQ(info.info.width, 13);
        EXPECT_EQ(info.info.height, 4);
        EXPECT_EQ(info.info.bitsPerPixel, c.bitsPerPixel);
        EXPECT_EQ(info.info.colorOrder, c.bitsPerPixel == 24 ? COLOR_ORDER_BGR : COLOR_ORDER_RGB);
        EXPECT_EQ(info.info.formatId, FMT_ILBM);
        const LoadResult load = loadFile(path);
        ASSERT_EQ(load.result, FLT_SUCCESS);
        ASSERT_EQ(load.bands.size(), 4u);
        EXPECT_EQ(load.paletteSize, -1);
        for (std::size_t y = 0; y < 4; ++y) {
            Bytes expected;
            for (std::size_t x = 0; x < 13; ++x) append(expected, hostPixel(c, y * 13 + x));
            expected.resize(load.row(y).size(), 0);
            EXPECT_EQ(load.row(y), expected) << "row " << y;
        }
    }
}

// A DEEP of 8-bit RGB loads exactly as the 24-plane ILBM of the same
// colours.
TEST_F(TrueColourLoad, DeepRgbIsThe24PlaneIlbmOfItsColours) {
    Image ilbm = image(21, 3, 24);
    ilbm.compression = 1;
    DeepImage deep;
    deep.width = 21;
    deep.height = 3;
    deep.elements = {{DEEP_R, 8}, {DEEP_G, 8}, {DEEP_B, 8}};
    deep.compression = 1;
    for (std::size_t i = 0; i < ilbm.pixels.size(); ++i) {
        const auto r = static_cast<std::uint8_t>(i * 11), g = static_cast<std::uint8_t>(i * 7 + 3),
                   b = static_cast<std::uint8_t>(255 - i);
        ilbm.pixels[i] = r | g << 8 | static_cast<std::uint32_t>(b) << 16;
        deep.pixels.insert(deep.pixels.end(), {r, g, b});
    }
    const LoadResult a = loadFile(writeTemp(ilbm.file(), "ilbm.iff"));
    const LoadResult b = loadFile(writeTemp(deep.file(), "deep.iff"));
    ASSERT_EQ(a.result, FLT_SUCCESS);
    ASSERT_EQ(b.result, FLT_SUCCESS);
    ASSERT_EQ(a.bands.size(), b.bands.size());
    for (std::size_t y = 0; y < a.bands.size(); ++y) EXPECT_EQ(a.row(y), b.row(y)) << "row " << y;
    EXPECT_EQ(a.bitmap.colorOrder, b.bitmap.colorOrder);
}

struct Refusal {
    std::string name;
    Bytes file;
    std::int32_t info, load;
};

Bytes deepWith(std::uint16_t compression, const std::vector<DeepElementSpec>& elements, std::size_t bodyCut = 0) {
    DeepImage deep;
    deep.width = 5;
    deep.height = 2;
    deep.elements = elements;
    deep.compression = compression;
    std::size_t pixelBytes = 0;
    for (const DeepElementSpec& e : elements) pixelBytes += e.bits / 8;
    deep.pixels.assign(5 * 2 * pixelBytes, 4);
    if (bodyCut == 0) return deep.file();
    Bytes body = deep.bodyData();
    body.resize(body.size() - bodyCut);
    Bytes dgbl;
    appendBe16(dgbl, 5);
    appendBe16(dgbl, 2);
    appendBe16(dgbl, compression);
    appendBe16(dgbl, 0x0101);
    return form("DEEP", {chunk("DGBL", dgbl), chunk("DPEL", dpelData(elements)), chunk("DBOD", body)});
}

TEST_F(TrueColourLoad, DeepFilesNotReadAreRefusedWithTheirCodes) {
    const std::vector<DeepElementSpec> rgb{{DEEP_R, 8}, {DEEP_G, 8}, {DEEP_B, 8}};
    Bytes noTable = deepWith(5, rgb);
    Bytes dgbl;
    appendBe16(dgbl, 5);
    appendBe16(dgbl, 2);
    appendBe16(dgbl, 0);
    appendBe16(dgbl, 0x0101);
    const std::vector<Refusal> cases = {
        // Known compressions not decoded here: described, then refused.
        {"Huffman", deepWith(2, rgb), FLT_SUCCESS, FLT_ERR_UNSUPPORTED},
        {"dynamic Huffman", deepWith(3, rgb), FLT_SUCCESS, FLT_ERR_UNSUPPORTED},
        {"JPEG", deepWith(4, rgb), FLT_SUCCESS, FLT_ERR_UNSUPPORTED},
        {"compression 9", deepWith(9, rgb), FLT_SUCCESS, FLT_ERR_UNSUPPORTED},
        // Elements that make no picture here: the description refuses them
        // (and a load, like every refused description, says damage).
        {"a yellow element", deepWith(0, {{DEEP_R, 8}, {DEEP_G, 8}, {DEEP_YELLOW, 8}}), FLT_ERR_UNSUPPORTED,
         FLT_ERR_BAD_FORMAT},
        {"12-bit elements", deepWith(0, {{DEEP_R, 12}, {DEEP_G, 12}, {DEEP_B, 12}}), FLT_ERR_UNSUPPORTED,
         FLT_ERR_BAD_FORMAT},
        {"TVDC of 16-bit elements", deepWith(5, {{DEEP_R, 16}, {DEEP_G, 16}, {DEEP_B, 16}}), FLT_SUCCESS,
         FLT_ERR_UNSUPPORTED},
        // Damage.
        {"plain rows cut short", deepWith(0, rgb, 1), FLT_SUCCESS, FLT_ERR_BAD_FORMAT},
        {"packed rows cut short", deepWith(1, rgb, 1), FLT_SUCCESS, FLT_ERR_BAD_FORMAT},
        {"TVDC rows cut short", deepWith(5, rgb, 1), FLT_SUCCESS, FLT_ERR_BAD_FORMAT},
        {"TVDC without its table", form("DEEP", {chunk("DGBL", {0, 5, 0, 2, 0, 5, 1, 1}), chunk("DPEL", dpelData(rgb)),
                                                 chunk("DBOD", Bytes(40, 0))}),
         FLT_SUCCESS, FLT_ERR_BAD_FORMAT},
        {"no DPEL", form("DEEP", {chunk("DGBL", dgbl), chunk("DBOD", Bytes(30, 0))}), FLT_ERR_BAD_FORMAT,
         FLT_ERR_BAD_FORMAT},
        {"no DBOD", form("DEEP", {chunk("DGBL", dgbl), chunk("DPEL", dpelData(rgb))}), FLT_ERR_BAD_FORMAT,
         FLT_ERR_BAD_FORMAT},
        {"a DGBL cut short", form("DEEP", {chunk("DGBL", {0, 5}), chunk("DPEL", dpelData(rgb)), chunk("DBOD", Bytes(30, 0))}),
         FLT_ERR_BAD_FORMAT, FLT_ERR_BAD_FORMAT},
        {"wider than 64000", form("DEEP", {chunk("DGBL", {0xFA, 0x01, 0, 1, 0, 0, 1, 1}), chunk("DPEL", dpelData(rgb)),
                                           chunk("DBOD", Bytes(30, 0))}),
         FLT_ERR_IMAGE_TOO_LARGE, FLT_ERR_BAD_FORMAT},
    };
    for (const Refusal& c : cases) {
        const std::string path = writeTemp(c.file, "deep.iff");
        EXPECT_EQ(infoFor(path).result, c.info) << c.name;
        EXPECT_EQ(loadFile(path).result, c.load) << c.name;
    }
}

TEST_F(TrueColourLoad, Rgb8AndRgbnGiveTheStatedPixels) {
    // 7 x 3: runs of 1, 2, 9 (a byte count in RGBN), 9 again across rows.
    const std::vector<std::uint32_t> pixels = {0x102030, 0xF0E0D0, 0xF0E0D0, 0x55AA11, 0x55AA11, 0x55AA11, 0x55AA11,
                                               0x55AA11, 0x55AA11, 0x55AA11, 0x55AA11, 0x55AA11, 0x000000, 0x000000,
                                               0x000000, 0x000000, 0x000000, 0x000000, 0x000000, 0x000000, 0x000000};
    for (bool twelveBit : {false, true}) {
        SCOPED_TRACE(twelveBit ? "RGBN" : "RGB8");
        const std::string path = writeTemp(runPixelFile(twelveBit, 7, 3, runPixelBody(twelveBit, pixels)), "rgb.iff");
        const InfoResult info = infoFor(path);
        ASSERT_EQ(info.result, FLT_SUCCESS);
        EXPECT_EQ(info.info.bitsPerPixel, 24);
        EXPECT_EQ(info.info.colorOrder, COLOR_ORDER_BGR);
        EXPECT_STREQ(info.info.compressionName, twelveBit ? "RGBN Run Length" : "RGB8 Run Length");
        const LoadResult load = loadFile(path);
        ASSERT_EQ(load.result, FLT_SUCCESS);
        for (std::size_t y = 0; y < 3; ++y) {
            Bytes expected;
            for (std::size_t x = 0; x < 7; ++x) {
                std::uint32_t p = pixels[y * 7 + x];
                // RGBN keeps each component's high nibble, 0xF becoming 0xFF.
                if (twelveBit) p = ((p >> 4) & 0x0F0F0F) * 17;
                expected.insert(expected.end(), {static_cast<std::uint8_t>(p), static_cast<std::uint8_t>(p >> 8),
                                                 static_cast<std::uint8_t>(p >> 16)});
            }
            expected.resize(load.row(y).size(), 0);
            EXPECT_EQ(load.row(y), expected) << "row " << y;
        }
    }
}

TEST_F(TrueColourLoad, Rgb8FilesNotReadAreRefusedWithTheirCodes) {
    const Bytes body = runPixelBody(false, std::vector<std::uint32_t>(6, 0x123456));
    Bytes cut = body;
    cut.pop_back();
    const std::vector<Refusal> cases = {
        {"compression 1", form("RGB8", {bmhd(3, 2, 25, 0, 1), chunk("BODY", body)}), FLT_SUCCESS, FLT_ERR_UNSUPPORTED},
        {"a body cut short", runPixelFile(false, 3, 2, cut), FLT_SUCCESS, FLT_ERR_BAD_FORMAT},
        {"a body of too few pixels", runPixelFile(false, 3, 3, body), FLT_SUCCESS, FLT_ERR_BAD_FORMAT},
        {"no BMHD", form("RGB8", {chunk("BODY", body)}), FLT_ERR_FILE_READ, FLT_ERR_BAD_FORMAT},
        {"no BODY", form("RGBN", {bmhd(3, 2, 13, 0, 4)}), FLT_ERR_BAD_FORMAT, FLT_ERR_BAD_FORMAT},
    };
    for (const Refusal& c : cases) {
        const std::string path = writeTemp(c.file, "rgb.iff");
        EXPECT_EQ(infoFor(path).result, c.info) << c.name;
        EXPECT_EQ(loadFile(path).result, c.load) << c.name;
    }
}

}  // namespace
