#pragma once
#include <cstdint>

#include "ilbm/cpu_features.h"

namespace ilbm {

// Worst-case packed size of `count` input bytes.
constexpr std::int32_t packedBound(std::int32_t count) { return 2 * count + 5; }

// Packs `count` (at least 2) bytes as ByteRun1 packets into `out`, which
// holds packedBound(count) bytes; returns the bytes written.
std::int32_t packByteRun1(const std::uint8_t* in, std::int32_t count, std::uint8_t* out);

// The same with the pairs of equal bytes found by word-wide steps alone,
// and through SSE2 (only where cpuHasSse2()); packByteRun1 picks one. Both
// callable, so that each is held to the plain packer.
std::int32_t packByteRun1Portable(const std::uint8_t* in, std::int32_t count, std::uint8_t* out);
#if ILBM_SSE2_FORMS
std::int32_t packByteRun1Sse2(const std::uint8_t* in, std::int32_t count, std::uint8_t* out);
#endif

}  // namespace ilbm
