#pragma once
#include <cstdint>

#include "ilbm/cpu_features.h"

namespace ilbm {

// Spreads one host row of `planes`-bit pixels (most significant bit first;
// 24 bits as blue, green, red) over the plane rows: plane k gets bit k of
// each pixel. Reads at most `rowBytes` bytes and sets at most
// `planeRowBytes` * 8 columns; the plane rows must start cleared. Depths
// are 1 to 8 and 24, the ones a save takes; any other sets nothing.
void pixelsToPlanes(const std::uint8_t* row, std::int32_t rowBytes, std::int32_t planes,
                    std::uint8_t* const* planeRows, std::int32_t planeRowBytes);

// pixelsToPlanes into plane rows that lie back to back from planeRows[0],
// cleared first: a save's row as the packer takes it.
void rowToPlanes(const std::uint8_t* row, std::int32_t rowBytes, std::int32_t planes,
                 std::uint8_t* const* planeRows, std::int32_t planeRowBytes);

// The same through the word-wide forms alone, through the SSE2 forms
// wherever they exist (only where cpuHasSse2()), and through the AVX2 forms
// (x86-64, only where cpuHasAvx2()); pixelsToPlanes picks the widest the
// processor runs. All callable, so that each is held to the bit-by-bit form.
void pixelsToPlanesPortable(const std::uint8_t* row, std::int32_t rowBytes, std::int32_t planes,
                            std::uint8_t* const* planeRows, std::int32_t planeRowBytes);
#if ILBM_SSE2_FORMS
void pixelsToPlanesSse2(const std::uint8_t* row, std::int32_t rowBytes, std::int32_t planes,
                        std::uint8_t* const* planeRows, std::int32_t planeRowBytes);
#endif
#if ILBM_AVX2_FORMS
void pixelsToPlanesAvx2(const std::uint8_t* row, std::int32_t rowBytes, std::int32_t planes,
                        std::uint8_t* const* planeRows, std::int32_t planeRowBytes);
#endif

}  // namespace ilbm
