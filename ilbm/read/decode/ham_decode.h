#pragma once
#include <cstdint>

namespace ilbm {

// Decodes one row of hold-and-modify values (`planes`-bit fields, most
// significant bit first) into `width` red, green, blue pixels, one after
// the other from `row`; writes nothing past them. `baseColors` holds
// `baseCount` entries of blue, green, red, 0.
void decodeHamRow(const std::uint8_t* values, std::int32_t planes, std::int32_t width,
                  const std::uint8_t* baseColors, std::int32_t baseCount, std::uint8_t* row);

}  // namespace ilbm
