#pragma once
#include <cstdint>

namespace ilbm {

// The colour table of a CMYK chunk: `entries` entries of cyan, magenta,
// yellow, black (4 bytes each, from `cmyk`) into blue, green, red, 0
// entries at `quads`. Each component is (255 - ink) * (255 - black) / 255,
// rounded to the nearest level.
void cmykToQuads(const std::uint8_t* cmyk, std::int32_t entries, std::uint8_t* quads);

}  // namespace ilbm
