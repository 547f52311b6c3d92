#pragma once
#include <cstdint>

// Spreads one host row of `planes`-bit pixels (most significant bit first;
// 24 bits as blue, green, red) over the plane rows: plane k gets bit k of
// each pixel. Reads at most `rowBytes` bytes and sets at most
// `planeRowBytes` * 8 columns; the plane rows must start cleared.
void pixelsToPlanes(const std::uint8_t* row, std::int32_t rowBytes, std::int32_t planes,
                    std::uint8_t* const* planeRows, std::int32_t planeRowBytes);
