#pragma once
#include <cstdint>

#include "ilbm/cpu_features.h"

namespace ilbm {

// Turns one file row of `planes` plane rows (`planeRowBytes` each, pointers
// in `planeRows`) into packed pixel fields of `planes` bits, most significant
// bit first, plane planes-1 giving a field's top bit. Fills exactly
// `targetBytes` bytes; columns past the plane rows leave zeros. `planes` is
// the header's 8-bit plane count, 0 to 255.
void planesToPixels(std::uint8_t* const* planeRows, std::int32_t planes, std::int32_t planeRowBytes,
                    std::uint8_t* target, std::int32_t targetBytes);

// The same through the word-wide forms alone: what runs where the vector
// forms cannot (other processors, x86 ones without SSE2). Kept callable
// everywhere so that every form is held to the bit-by-bit one.
void planesToPixelsPortable(std::uint8_t* const* planeRows, std::int32_t planes, std::int32_t planeRowBytes,
                            std::uint8_t* target, std::int32_t targetBytes);

#if ILBM_SSE2_FORMS
// The same through the SSE2 forms wherever they exist: only where
// cpuHasSse2(). planesToPixels picks this one or the portable one.
void planesToPixelsSse2(std::uint8_t* const* planeRows, std::int32_t planes, std::int32_t planeRowBytes,
                        std::uint8_t* target, std::int32_t targetBytes);
#endif

}  // namespace ilbm
