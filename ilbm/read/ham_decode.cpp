#include "ilbm/read/ham_decode.h"

#include <cstring>

#include "ilbm/read/rgb_pixels.h"

namespace ilbm {

namespace {

// A pixel held as red | green << 8 | blue << 16. Every 8-bit value v turns
// the pixel to its left into (left AND keep[v]) OR set[v]: a base colour
// keeps nothing, a modify keeps all but the high bits of one component.
struct HamTable {
    std::uint32_t keep[256];
    std::uint32_t set[256];
};

struct HamConstants {
    unsigned shift, controlMask, dataMask, dataShift, keepMask;
};

constexpr HamConstants hamConstants(bool ham6) {
    const unsigned shift = ham6 ? 4 : 6;
    const unsigned controlMask = ham6 ? 0x30 : 0xC0;
    const unsigned dataShift = 8 - shift;
    return {shift, controlMask, ~controlMask & 0xFFu, dataShift, (1u << dataShift) - 1};
}

// The modify entries depend on the plane count alone, so they are worked
// out once; the base entries are 0 here and filled from the colours of
// each row's call. With `whole`, a modify sets its component to the 4-bit
// value scaled to 8 bits (v * 17) and keeps none of the pixel's low bits.
constexpr HamTable modifyTable(bool ham6, bool whole = false) {
    const HamConstants c = hamConstants(ham6);
    // Where control 1, 2 and 3 put their data: blue, red, green.
    constexpr unsigned componentShift[4] = {0, 16, 0, 8};
    HamTable table{};
    for (unsigned v = 0; v < 256; ++v) {
        const unsigned control = (v & c.controlMask) >> c.shift;
        if (control == 0) continue;
        const unsigned at = componentShift[control];
        if (whole) {
            table.keep[v] = ~(0xFFu << at);
            table.set[v] = ((v & 0x0Fu) * 17u) << at;
            continue;
        }
        table.keep[v] = ~(0xFFu << at) | c.keepMask << at;
        table.set[v] = (((v & c.dataMask) << c.dataShift) & 0xFFu) << at;
    }
    return table;
}

constexpr HamTable kHam6Modifies = modifyTable(true);
constexpr HamTable kHam8Modifies = modifyTable(false);
constexpr HamTable kHam5Modifies = modifyTable(true, true);

void buildTable(HamTable& table, std::int32_t planes, const std::uint8_t* baseColors, std::int32_t baseCount) {
    // Five planes take the HAM6 constants as the display does: the top
    // plane is then the low control bit, so its values modify blue. Their
    // modifies replace the component whole, as every reader that decodes
    // HAM5 shows it; HAM6 and HAM8 keep the low bits of the pixel to the
    // left, as they always did.
    const bool ham6 = planes == 5 || planes == 6;
    const HamConstants c = hamConstants(ham6);
    std::memcpy(&table, planes == 5 ? &kHam5Modifies : ham6 ? &kHam6Modifies : &kHam8Modifies, sizeof table);
    // The base entries: every value whose control bits are 0. A base index
    // the colour table does not hold gives black.
    for (unsigned high = 0; high < 256; high += c.controlMask + (1u << c.shift)) {
        for (unsigned low = 0; low < (1u << c.shift); ++low) {
            const unsigned v = high | low;
            const unsigned data = v & c.dataMask;
            if (static_cast<std::int32_t>(data) < baseCount) {
                const std::uint8_t* entry = baseColors + 4 * data;
                table.set[v] = entry[2] | static_cast<std::uint32_t>(entry[1]) << 8 |
                               static_cast<std::uint32_t>(entry[0]) << 16;
            }
        }
    }
}

// Field x of a row of `planes`-bit fields, most significant bit first, cut
// to 8 bits like every HAM value.
unsigned fieldAt(const std::uint8_t* values, std::int32_t planes, std::int32_t index) {
    if (planes <= 8) return smallField(values, planes, index);
    const std::int64_t bit = static_cast<std::int64_t>(index) * planes;
    unsigned value = 0;
    for (std::int32_t k = 0; k < planes; ++k) {
        const std::int64_t b = bit + k;
        value = (value << 1) | ((values[b >> 3] >> (7 - (b & 7))) & 1u);
    }
    return value & 0xFFu;
}

// Each pixel is (left AND keep) OR set, a chain of two operations per
// pixel. Two steps fold into one of the same form, keep0 AND keep1 and
// (set0 AND keep1) OR set1, worked out beside the chain, so the chain
// takes one step per pair; the first pixel of a pair comes off it.
struct PairDecoder {
    const HamTable& table;
    std::uint8_t* row;
    std::uint32_t rgb;  // the colour the row starts from

    // Pixels x and x + 1 from values v0 and v1; pixel x + 2 must follow.
    void pair(unsigned v0, unsigned v1, std::int32_t x) {
        const std::uint32_t keep0 = table.keep[v0], set0 = table.set[v0];
        const std::uint32_t keep1 = table.keep[v1], set1 = table.set[v1];
        const std::uint32_t first = (rgb & keep0) | set0;
        rgb = (rgb & (keep0 & keep1)) | ((set0 & keep1) | set1);
        putRgbWide(row + 3 * x, first);
        putRgbWide(row + 3 * x + 3, rgb);
    }
    void single(unsigned v, std::int32_t x) {
        rgb = (rgb & table.keep[v]) | table.set[v];
        putRgb(row + 3 * x, rgb);
    }
};

}  // namespace

void decodeHamRow(const std::uint8_t* values, std::int32_t planes, std::int32_t width,
                  const std::uint8_t* baseColors, std::int32_t baseCount, std::uint8_t* row) {
    if (width <= 0) return;
    HamTable table;
    buildTable(table, planes, baseColors, baseCount);
    // A row starts from colour 0, the border colour the display shows left
    // of the picture: value 0 is that base colour (black without one).
    PairDecoder decode{table, row, table.set[0]};

    // The wide stores stop a pixel short of the end: the last goes byte by
    // byte, so nothing lands past the row.
    std::int32_t x = 0;
    if (planes == 8) {
        for (; x + 2 < width; x += 2) decode.pair(values[x], values[x + 1], x);
    } else if (planes == 6) {
        // Four 6-bit fields in every three bytes.
        for (; x + 4 < width; x += 4) {
            const std::uint8_t* at = values + 3 * (x / 4);
            const std::uint32_t group = static_cast<std::uint32_t>(at[0]) << 16 |
                                        static_cast<std::uint32_t>(at[1]) << 8 | at[2];
            decode.pair(group >> 18, (group >> 12) & 0x3F, x);
            decode.pair((group >> 6) & 0x3F, group & 0x3F, x + 2);
        }
    }
    for (; x < width; ++x) decode.single(fieldAt(values, planes, x), x);
}

}  // namespace ilbm
