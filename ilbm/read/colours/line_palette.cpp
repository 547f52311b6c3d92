#include "ilbm/read/colours/line_palette.h"

#include <cstring>

#include "ilbm/read/decode/ham_decode.h"
#include "ilbm/read/decode/rgb_pixels.h"

namespace ilbm {

namespace {

constexpr std::int32_t kRegisters = 256;

void setEntry(LinePalette& palette, std::int32_t reg, std::uint8_t blue, std::uint8_t green, std::uint8_t red) {
    std::uint8_t* quad = palette.quads + 4 * reg;
    quad[0] = blue;
    quad[1] = green;
    quad[2] = red;
    palette.rgb[reg] = red | static_cast<std::uint32_t>(green) << 8 | static_cast<std::uint32_t>(blue) << 16;
}

void makeChange(LinePalette& palette, const ColourChange& change) {
    const std::uint8_t* q = change.quad;
    setEntry(palette, change.reg, q[0], q[1], q[2]);
    // The half-bright registers show their partner below 32, whatever it
    // becomes.
    if (palette.halfBrite && change.reg < 32)
        setEntry(palette, change.reg + 32, q[0] >> 1, q[1] >> 1, q[2] >> 1);
}

void mappedRowToRgb(const std::uint32_t* rgb, const std::uint8_t* values, std::int32_t planes, std::int32_t width,
                    std::uint8_t* row) {
    const std::int32_t last = width - 1;
    std::int32_t x = 0;
    if (planes == 8) {
        for (; x < last; ++x) putRgbWide(row + 3 * x, rgb[values[x]]);
    } else if (planes == 4) {
        for (; x + 1 < last; x += 2) {
            const unsigned pair = values[x >> 1];
            putRgbWide(row + 3 * x, rgb[pair >> 4]);
            putRgbWide(row + 3 * x + 3, rgb[pair & 0xF]);
        }
    }
    for (; x < last; ++x) putRgbWide(row + 3 * x, rgb[smallField(values, planes, x)]);
    putRgb(row + 3 * last, rgb[smallField(values, planes, last)]);
}

}  // namespace

void beginLinePalette(LinePalette& palette, const std::uint8_t* base, std::int32_t baseCount,
                      const LineChanges& changes, bool halfBrite) {
    std::memset(palette.quads, 0, sizeof palette.quads);
    std::memset(palette.rgb, 0, sizeof palette.rgb);
    const std::int32_t count = baseCount < kRegisters ? baseCount : kRegisters;
    for (std::int32_t i = 0; i < count; ++i) setEntry(palette, i, base[4 * i], base[4 * i + 1], base[4 * i + 2]);
    palette.next = changes.changes;
    palette.end = changes.changes == nullptr ? nullptr : changes.changes + changes.count;
    palette.halfBrite = halfBrite ? 1 : 0;
}

void lineRowToRgb(LinePalette& palette, std::int32_t line, const std::uint8_t* values, std::int32_t planes,
                  std::int32_t width, bool ham, std::uint8_t* row) {
    while (palette.next != palette.end && palette.next->line <= line) makeChange(palette, *palette.next++);
    if (width <= 0) return;
    if (ham) {
        decodeHamRow(values, planes, width, palette.quads, kRegisters, row);
    } else {
        mappedRowToRgb(palette.rgb, values, planes, width, row);
    }
}

}  // namespace ilbm
