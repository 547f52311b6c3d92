// The plain forms of the write side's row work: pixels to planes one bit per
// step and the ByteRun1 packer one byte per step, exactly as the row layout
// and the packet choices are described. The fast forms in ilbm/write/ must
// give the same bytes.
#pragma once
#include <cstdint>

namespace reference {

void pixelsToPlanes(const std::uint8_t* row, std::int32_t rowBytes, std::int32_t planes,
                    std::uint8_t* const* planeRows, std::int32_t planeRowBytes);

std::int32_t packByteRun1(const std::uint8_t* in, std::int32_t count, std::uint8_t* out);

}  // namespace reference
