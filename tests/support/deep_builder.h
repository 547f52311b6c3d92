// FORM DEEP, RGB8 and RGBN files for tests.
#pragma once
#include <cstdint>
#include <optional>
#include <vector>

#include "tests/support/ilbm_builder.h"

namespace ilbmtest {

// DPEL element types.
enum DeepElement : std::uint16_t { DEEP_R = 1, DEEP_G = 2, DEEP_B = 3, DEEP_A = 4, DEEP_YELLOW = 5 };

struct DeepElementSpec {
    std::uint16_t type;
    std::uint16_t bits;
};

Bytes dpelData(const std::vector<DeepElementSpec>& elements);

// A TVDC table that reaches every step from -7 to +7 and has its zero (the
// repeat) at nibble 0.
std::vector<std::int16_t> smallStepTable();
// Each element's row by itself, nibbles through `table`, each row starting
// on a whole byte; every step between neighbours (from 0 at the row's
// start) must be in the table or 0 (a repeat). `pixels` as an uncompressed
// row holds them.
Bytes tvdcRow(const Bytes& pixels, std::uint32_t width, std::uint32_t elements, const std::vector<std::int16_t>& table);

struct DeepImage {
    std::uint32_t width = 0, height = 0;
    std::vector<DeepElementSpec> elements;
    std::uint16_t compression = 0;        // 0 none, 1 ByteRun1 per row, 5 TVDC
    Bytes pixels;                          // rows of width * pixel bytes, the file's element order
    // When set, the DGBL gives this display size and a DLOC the picture's.
    std::optional<std::uint32_t> displayWidth, displayHeight;
    std::vector<std::int16_t> table = smallStepTable();

    Bytes bodyData() const;
    Bytes file() const;  // FORM DEEP: DGBL, DPEL, DLOC, TVDC, DBOD
};

// RGB8 (24-bit colours, 7-bit counts) or RGBN (12-bit, 3-bit counts)
// words: one per run of equal pixels, the count in the word when it fits,
// else 0 there and a byte, else 0 and 0 and a word. `pixels` are 0xRRGGBB,
// RGBN taking each component's high nibble.
Bytes runPixelBody(bool twelveBit, const std::vector<std::uint32_t>& pixels);
Bytes runPixelFile(bool twelveBit, std::uint32_t width, std::uint32_t height, const Bytes& body);

}  // namespace ilbmtest
