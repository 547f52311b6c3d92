// FORM DEEP's element lists, its pixels as the host gets them, and TVDC
// rows, on bytes held in memory.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/result_codes.h"
#include "ilbm/read/deep/deep_layout.h"
#include "ilbm/read/deep/deep_pixels.h"
#include "tests/support/deep_builder.h"

namespace {

using ilbmtest::Bytes;
using ilbmtest::DeepElementSpec;
using ilbmtest::DEEP_A;
using ilbmtest::DEEP_B;
using ilbmtest::DEEP_G;
using ilbmtest::DEEP_R;

std::int32_t layoutOf(const std::vector<DeepElementSpec>& elements, ilbm::DeepLayout& layout) {
    const Bytes dpel = ilbmtest::dpelData(elements);
    layout = ilbm::DeepLayout{};
    layout.width = 1;
    layout.height = 1;
    return ilbm::parseDeepElements(dpel.data(), static_cast<std::int32_t>(dpel.size()), layout);
}

struct PixelCase {
    std::string name;
    std::vector<DeepElementSpec> elements;
    Bytes filePixel;
    std::int32_t bitsPerPixel;
    Bytes hostPixel;  // what an ILBM of that depth without CMAP delivers
};

// Components: red 0x11 (16-bit 0x1122), green 0x33 (0x3344), blue 0x55
// (0x5566), alpha 0x77 (0x7788). The host's pixel: 24 planes B, G, R;
// 32 planes A, B, G, R; 48 and 64 the same with each component's low
// byte before its high byte.
TEST(DeepRows, EveryElementOrderGivesTheIlbmPixel) {
    const std::vector<PixelCase> cases = {
        {"RGB", {{DEEP_R, 8}, {DEEP_G, 8}, {DEEP_B, 8}}, {0x11, 0x33, 0x55}, 24, {0x55, 0x33, 0x11}},
        {"BGR", {{DEEP_B, 8}, {DEEP_G, 8}, {DEEP_R, 8}}, {0x55, 0x33, 0x11}, 24, {0x55, 0x33, 0x11}},
        {"RGBA", {{DEEP_R, 8}, {DEEP_G, 8}, {DEEP_B, 8}, {DEEP_A, 8}}, {0x11, 0x33, 0x55, 0x77}, 32,
         {0x77, 0x55, 0x33, 0x11}},
        {"ARGB", {{DEEP_A, 8}, {DEEP_R, 8}, {DEEP_G, 8}, {DEEP_B, 8}}, {0x77, 0x11, 0x33, 0x55}, 32,
         {0x77, 0x55, 0x33, 0x11}},
        {"RGB 16-bit", {{DEEP_R, 16}, {DEEP_G, 16}, {DEEP_B, 16}}, {0x11, 0x22, 0x33, 0x44, 0x55, 0x66}, 48,
         {0x66, 0x55, 0x44, 0x33, 0x22, 0x11}},
        {"BGRA 16-bit", {{DEEP_B, 16}, {DEEP_G, 16}, {DEEP_R, 16}, {DEEP_A, 16}},
         {0x55, 0x66, 0x33, 0x44, 0x11, 0x22, 0x77, 0x88}, 64, {0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11}},
    };
    for (const PixelCase& c : cases) {
        SCOPED_TRACE(c.name);
        ilbm::DeepLayout layout{};
        ASSERT_EQ(layoutOf(c.elements, layout), ilbm::FLT_SUCCESS);
        EXPECT_EQ(layout.bitsPerPixel, c.bitsPerPixel);
        // Two pixels, the second the first's bytes + 1, and room after them
        // that must be cleared.
        layout.width = 2;
        Bytes file = c.filePixel;
        for (std::uint8_t b : c.filePixel) file.push_back(static_cast<std::uint8_t>(b + 1));
        Bytes host(2 * c.hostPixel.size() + 3, 0xEE);
        ilbm::deepRowToHost(layout, file.data(), host.data(), static_cast<std::int32_t>(host.size()));
        Bytes expected = c.hostPixel;
        for (std::uint8_t b : c.hostPixel) expected.push_back(static_cast<std::uint8_t>(b + 1));
        expected.resize(host.size(), 0);
        EXPECT_EQ(host, expected);
    }
}

TEST(DeepRows, ElementListsNotReadAreRefused) {
    struct Refusal {
        std::string name;
        std::vector<DeepElementSpec> elements;
        std::int32_t result;
    };
    const std::vector<Refusal> cases = {
        {"an unknown type", {{DEEP_R, 8}, {DEEP_G, 8}, {ilbmtest::DEEP_YELLOW, 8}}, ilbm::FLT_ERR_UNSUPPORTED},
        {"red twice", {{DEEP_R, 8}, {DEEP_R, 8}, {DEEP_B, 8}}, ilbm::FLT_ERR_UNSUPPORTED},
        {"mixed depths", {{DEEP_R, 8}, {DEEP_G, 16}, {DEEP_B, 8}}, ilbm::FLT_ERR_UNSUPPORTED},
        {"4-bit elements", {{DEEP_R, 4}, {DEEP_G, 4}, {DEEP_B, 4}}, ilbm::FLT_ERR_UNSUPPORTED},
        {"two elements", {{DEEP_R, 8}, {DEEP_G, 8}}, ilbm::FLT_ERR_UNSUPPORTED},
        {"alpha without blue", {{DEEP_R, 8}, {DEEP_G, 8}, {DEEP_A, 8}, {DEEP_A, 8}}, ilbm::FLT_ERR_UNSUPPORTED},
    };
    for (const Refusal& c : cases) {
        ilbm::DeepLayout layout{};
        EXPECT_EQ(layoutOf(c.elements, layout), c.result) << c.name;
    }
    // A count beyond the chunk is damage.
    Bytes dpel = ilbmtest::dpelData({{DEEP_R, 8}, {DEEP_G, 8}, {DEEP_B, 8}});
    dpel.resize(dpel.size() - 1);
    ilbm::DeepLayout layout{};
    EXPECT_EQ(ilbm::parseDeepElements(dpel.data(), static_cast<std::int32_t>(dpel.size()), layout),
              ilbm::FLT_ERR_BAD_FORMAT);
}

TEST(DeepRows, CompressionsNotReadAreUnsupported) {
    ilbm::DeepLayout layout{};
    ASSERT_EQ(layoutOf({{DEEP_R, 8}, {DEEP_G, 8}, {DEEP_B, 8}}, layout), ilbm::FLT_SUCCESS);
    for (std::int32_t c : {0, 1, 5}) {
        layout.compression = c;
        EXPECT_EQ(ilbm::checkDeepLayout(layout), ilbm::FLT_SUCCESS) << c;
    }
    for (std::int32_t c : {2, 3, 4, 6, 0xFFFF}) {
        layout.compression = c;
        EXPECT_EQ(ilbm::checkDeepLayout(layout), ilbm::FLT_ERR_UNSUPPORTED) << c;
    }
    ASSERT_EQ(layoutOf({{DEEP_R, 16}, {DEEP_G, 16}, {DEEP_B, 16}}, layout), ilbm::FLT_SUCCESS);
    layout.compression = ilbm::DEEP_TVDC;
    EXPECT_EQ(ilbm::checkDeepLayout(layout), ilbm::FLT_ERR_UNSUPPORTED);
}

std::vector<std::int16_t> table() { return ilbmtest::smallStepTable(); }

TEST(DeepRows, TvdcRowsDecode) {
    ilbm::DeepLayout layout{};
    ASSERT_EQ(layoutOf({{DEEP_R, 8}, {DEEP_G, 8}, {DEEP_B, 8}}, layout), ilbm::FLT_SUCCESS);
    layout.width = 5;
    const std::vector<std::int16_t> t = table();
    // Red: +3 (nibble 3), repeat 4 more (nibble 0, count 3) -> 3 3 3 3 3.
    // Green: +1, +1, -1 (nibble 8), +8 (nibble 15), +7 -> 1 2 1 9 16.
    // Blue: 0 repeated 5 (nibble 0, count 4). Red and green end on a
    // spare nibble, as each element's row starts on a whole byte.
    const Bytes data = {0x30, 0x30, 0x11, 0x8F, 0x70, 0x04};
    std::int32_t at = 0;
    Bytes pixels(15, 0xEE);
    ASSERT_EQ(ilbm::decodeTvdcRow(layout, t.data(), data.data(), static_cast<std::int32_t>(data.size()), &at,
                                  pixels.data()),
              ilbm::FLT_SUCCESS);
    EXPECT_EQ(at, 6);
    EXPECT_EQ(pixels, (Bytes{3, 1, 0, 3, 2, 0, 3, 1, 0, 3, 9, 0, 3, 16, 0}));

    // The encoder's rows, one after the other, come back; every cut of
    // them is refused.
    Bytes row(3 * 12);
    for (std::size_t i = 0; i < row.size(); ++i) row[i] = static_cast<std::uint8_t>((i * 7) % 5 + (i / 3) % 3);
    layout.width = 12;
    Bytes stream = ilbmtest::tvdcRow(row, 12, 3, t);
    const std::size_t one = stream.size();
    ilbmtest::append(stream, ilbmtest::tvdcRow(row, 12, 3, t));
    at = 0;
    for (int pass = 0; pass < 2; ++pass) {
        Bytes out(row.size());
        ASSERT_EQ(ilbm::decodeTvdcRow(layout, t.data(), stream.data(), static_cast<std::int32_t>(stream.size()), &at,
                                      out.data()),
                  ilbm::FLT_SUCCESS);
        EXPECT_EQ(out, row);
        EXPECT_EQ(static_cast<std::size_t>(at), one * (pass + 1));
    }
    for (std::size_t cut = 0; cut < one; ++cut) {
        const Bytes shorter(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(cut));
        Bytes out(row.size());
        std::int32_t from = 0;
        EXPECT_EQ(ilbm::decodeTvdcRow(layout, t.data(), shorter.data(), static_cast<std::int32_t>(shorter.size()),
                                      &from, out.data()),
                  ilbm::FLT_ERR_BAD_FORMAT)
            << cut;
    }
}

TEST(DeepRows, TvdcRepeatsStopAtTheRowEnd) {
    ilbm::DeepLayout layout{};
    ASSERT_EQ(layoutOf({{DEEP_R, 8}, {DEEP_G, 8}, {DEEP_B, 8}}, layout), ilbm::FLT_SUCCESS);
    layout.width = 2;
    const std::vector<std::int16_t> t = table();
    // Each element: +5, then a repeat of 16 that the row ends after 1.
    const Bytes data = {0x50, 0xF0, 0x50, 0xF0, 0x50, 0xF0};
    std::int32_t at = 0;
    Bytes pixels(6, 0);
    ASSERT_EQ(ilbm::decodeTvdcRow(layout, t.data(), data.data(), 6, &at, pixels.data()), ilbm::FLT_SUCCESS);
    EXPECT_EQ(pixels, Bytes(6, 5));
}

}  // namespace
