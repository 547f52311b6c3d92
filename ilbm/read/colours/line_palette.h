// The palette stage of an image with a per-line palette: the colour table
// of the current line, changed as the rows go down, and each row's colour
// values turned into red, green, blue pixels through it.
#pragma once
#include <cstdint>

#include "ilbm/read/colours/line_changes.h"

namespace ilbm {

struct LinePalette {
    std::uint8_t quads[4 * 256];  // the current line's table: blue, green, red, 0
    std::uint32_t rgb[256];       // the same as red | green << 8 | blue << 16
    const ColourChange* next;     // the first change not yet made
    const ColourChange* end;
    std::int32_t halfBrite;       // registers 32 to 63 follow 0 to 31 at half brightness
};

// Starts from `baseCount` entries (blue, green, red, 0) at `base`, the
// rest black, before line 0. `changes` must outlive the palette's use.
void beginLinePalette(LinePalette& palette, const std::uint8_t* base, std::int32_t baseCount,
                      const LineChanges& changes, bool halfBrite);

// Row `line` (the rows in order, from the top): makes the changes that
// start on or above it, then writes `width` red, green, blue pixels from
// the row's `planes`-bit values (1 to 8, most significant bit first), as
// hold-and-modify when `ham`, from `row` on, nothing past them.
void lineRowToRgb(LinePalette& palette, std::int32_t line, const std::uint8_t* values, std::int32_t planes,
                  std::int32_t width, bool ham, std::uint8_t* row);

}  // namespace ilbm
