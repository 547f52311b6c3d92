// The plain bit-by-bit forms of plane-to-pixel conversion and HAM field
// extraction: one bit per step, exactly as the row layout is described.
// The fast forms in ilbm/read/ must give the same bytes.
#pragma once
#include <cstdint>

namespace reference {

void planesToPixels(std::uint8_t* const* planeRows, std::int32_t planes, std::int32_t planeRowBytes,
                    std::uint8_t* target, std::int32_t targetBytes);

// The x-th `planes`-bit field of `values`, most significant bit first, cut
// to 8 bits.
unsigned hamField(const std::uint8_t* values, std::int32_t planes, std::int32_t index);

void decodeHamRow(const std::uint8_t* values, std::int32_t planes, std::int32_t width,
                  const std::uint8_t* baseColors, std::int32_t baseCount, std::uint8_t* const* pixels);

}  // namespace reference
