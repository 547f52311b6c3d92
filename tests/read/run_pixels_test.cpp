// FORM RGB8 and RGBN bodies: colour words with repeat counts, on bytes
// held in memory.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/result_codes.h"
#include "ilbm/read/rgbn/run_pixels.h"
#include "tests/support/deep_builder.h"

namespace {

using ilbmtest::Bytes;

// Decodes `rows` rows of `width` pixels, each row into its own block of
// exactly 3 * width bytes.
std::int32_t decode(std::int32_t form, const Bytes& body, std::int32_t width, std::int32_t rows, Bytes& pixels) {
    ilbm::RunPixelStream stream{};
    pixels.clear();
    for (std::int32_t y = 0; y < rows; ++y) {
        Bytes row(static_cast<std::size_t>(3 * width));
        const std::int32_t result = ilbm::decodeRunPixelRow(form, body.data(), static_cast<std::int32_t>(body.size()),
                                                            stream, row.data(), width);
        if (result != ilbm::FLT_SUCCESS) return result;
        ilbmtest::append(pixels, row);
    }
    return ilbm::FLT_SUCCESS;
}

struct StatedCase {
    std::string name;
    std::int32_t form;
    Bytes body;
    std::int32_t width, rows;
    Bytes pixels;  // blue, green, red
};

TEST(RunPixels, StatedBodiesGiveTheirPixels) {
    const std::vector<StatedCase> cases = {
        // One word, count 3, over rows of 2: the run goes on into row 2.
        {"RGB8, a run across rows", ilbm::RUN_PIXELS_RGB8, {0x10, 0x20, 0x30, 0x03, 0xA0, 0xB0, 0xC0, 0x01}, 2, 2,
         {0x30, 0x20, 0x10, 0x30, 0x20, 0x10, 0x30, 0x20, 0x10, 0xC0, 0xB0, 0xA0}},
        // The genlock bit set changes nothing.
        {"RGB8, genlock bit", ilbm::RUN_PIXELS_RGB8, {1, 2, 3, 0x82}, 2, 1, {3, 2, 1, 3, 2, 1}},
        // Count 0, then a byte count of 2.
        {"RGB8, byte count", ilbm::RUN_PIXELS_RGB8, {1, 2, 3, 0x00, 2}, 2, 1, {3, 2, 1, 3, 2, 1}},
        // Count 0, byte 0, then a word count of 3.
        {"RGB8, word count", ilbm::RUN_PIXELS_RGB8, {1, 2, 3, 0x00, 0, 0, 3}, 3, 1, {3, 2, 1, 3, 2, 1, 3, 2, 1}},
        // 0xF5A: red 0xFF, green 0x55, blue 0xAA; count 2, then 0x1230
        // with genlock and count 1.
        {"RGBN, nibbles widened", ilbm::RUN_PIXELS_RGBN, {0xF5, 0xA2, 0x12, 0x39}, 3, 1,
         {0xAA, 0x55, 0xFF, 0xAA, 0x55, 0xFF, 0x33, 0x22, 0x11}},
        {"RGBN, byte count", ilbm::RUN_PIXELS_RGBN, {0x00, 0xF0, 9}, 3, 3,
         {0xFF, 0, 0, 0xFF, 0, 0, 0xFF, 0, 0, 0xFF, 0, 0, 0xFF, 0, 0, 0xFF, 0, 0, 0xFF, 0, 0, 0xFF, 0, 0, 0xFF, 0, 0}},
        {"RGBN, word count", ilbm::RUN_PIXELS_RGBN, {0x11, 0x10, 0, 0, 2}, 2, 1, {0x11, 0x11, 0x11, 0x11, 0x11, 0x11}},
    };
    for (const StatedCase& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes pixels;
        ASSERT_EQ(decode(c.form, c.body, c.width, c.rows, pixels), ilbm::FLT_SUCCESS);
        EXPECT_EQ(pixels, c.pixels);
    }
}

TEST(RunPixels, EncodedBodiesRoundTrip) {
    for (bool twelveBit : {false, true}) {
        SCOPED_TRACE(twelveBit ? "RGBN" : "RGB8");
        // Runs of 1, 5, 130 (a byte count in RGB8), 300 (a word count),
        // over rows of 37.
        std::vector<std::uint32_t> source;
        for (std::uint32_t run : {1u, 5u, 130u, 300u, 8u, 1u, 2u})
            for (std::uint32_t i = 0; i < run; ++i) source.push_back((0x102030u * run) & 0xFFFFFF);
        const auto width = 37;
        source.resize(static_cast<std::size_t>(width) * (source.size() / width + 1), 0xF0F0F0);
        const Bytes body = ilbmtest::runPixelBody(twelveBit, source);
        Bytes pixels;
        const auto rows = static_cast<std::int32_t>(source.size() / width);
        ASSERT_EQ(decode(twelveBit ? ilbm::RUN_PIXELS_RGBN : ilbm::RUN_PIXELS_RGB8, body, width, rows, pixels),
                  ilbm::FLT_SUCCESS);
        for (std::size_t i = 0; i < source.size(); ++i) {
            std::uint32_t want = source[i];
            if (twelveBit) want = ((want >> 4) & 0x0F0F0F) * 17;
            const std::uint32_t got = static_cast<std::uint32_t>(pixels[3 * i + 2]) << 16 |
                                      static_cast<std::uint32_t>(pixels[3 * i + 1]) << 8 | pixels[3 * i];
            ASSERT_EQ(got, want) << "pixel " << i;
        }
        // Every cut that leaves pixels undecoded is refused.
        for (std::size_t cut = 0; cut < body.size(); ++cut) {
            const Bytes shorter(body.begin(), body.begin() + static_cast<std::ptrdiff_t>(cut));
            EXPECT_EQ(decode(twelveBit ? ilbm::RUN_PIXELS_RGBN : ilbm::RUN_PIXELS_RGB8, shorter, width, rows, pixels),
                      ilbm::FLT_ERR_BAD_FORMAT)
                << cut;
        }
    }
}

TEST(RunPixels, ACountOfZeroInEveryFormIsRefused) {
    Bytes pixels;
    EXPECT_EQ(decode(ilbm::RUN_PIXELS_RGB8, {1, 2, 3, 0, 0, 0, 0}, 1, 1, pixels), ilbm::FLT_ERR_BAD_FORMAT);
    EXPECT_EQ(decode(ilbm::RUN_PIXELS_RGBN, {0x12, 0x30, 0, 0, 0}, 1, 1, pixels), ilbm::FLT_ERR_BAD_FORMAT);
}

}  // namespace
