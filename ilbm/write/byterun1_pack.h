#pragma once
#include <cstdint>

// Worst-case packed size of `count` input bytes.
constexpr std::int32_t packedBound(std::int32_t count) { return 2 * count + 5; }

// Packs `count` (at least 2) bytes as ByteRun1 packets into `out`, which
// holds packedBound(count) bytes; returns the bytes written.
std::int32_t packByteRun1(const std::uint8_t* in, std::int32_t count, std::uint8_t* out);
