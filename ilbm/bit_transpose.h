// Eight plane bytes to eight pixel columns at a time: the bits of one byte
// column of up to eight plane rows, seen as an 8 x 8 bit matrix, are
// transposed in a 64-bit word, or in its two 32-bit halves on 32-bit
// targets. Portable shifts and masks only, so the same code serves every
// target.
#pragma once
#include <cstdint>

namespace ilbm {

// The helpers of the hot loops must melt into them; left as calls they cost
// more than their work.
#if defined(__GNUC__)
#define BITS_INLINE inline __attribute__((always_inline))
#else
#define BITS_INLINE inline
#endif

namespace bits {

// Moves bit 8 * i + k to bit 8 * k + i: swaps of bit pairs, of 2-bit pairs
// and of nibbles between the halves.
BITS_INLINE std::uint64_t transpose8x8Wide(std::uint64_t x) {
    std::uint64_t t = (x ^ (x >> 7)) & 0x00AA00AA00AA00AAull;
    x ^= t ^ (t << 7);
    t = (x ^ (x >> 14)) & 0x0000CCCC0000CCCCull;
    x ^= t ^ (t << 14);
    t = (x ^ (x >> 28)) & 0x00000000F0F0F0F0ull;
    x ^= t ^ (t << 28);
    return x;
}

// The same in 32-bit words, for targets whose registers are that wide (a
// 64-bit shift there is two or three instructions): the first two steps
// never mix the halves, the third swaps nibbles between them.
BITS_INLINE std::uint64_t transpose8x8Halves(std::uint64_t x) {
    auto low = static_cast<std::uint32_t>(x), high = static_cast<std::uint32_t>(x >> 32);
    std::uint32_t t = (low ^ (low >> 7)) & 0x00AA00AAu;
    low ^= t ^ (t << 7);
    t = (high ^ (high >> 7)) & 0x00AA00AAu;
    high ^= t ^ (t << 7);
    t = (low ^ (low >> 14)) & 0x0000CCCCu;
    low ^= t ^ (t << 14);
    t = (high ^ (high >> 14)) & 0x0000CCCCu;
    high ^= t ^ (t << 14);
    t = (low ^ (high << 4)) & 0xF0F0F0F0u;
    low ^= t;
    high ^= t >> 4;
    return low | static_cast<std::uint64_t>(high) << 32;
}

BITS_INLINE std::uint64_t transpose8x8(std::uint64_t x) {
#if UINTPTR_MAX == 0xFFFFFFFFu
    return transpose8x8Halves(x);
#else
    return transpose8x8Wide(x);
#endif
}

// Byte `byteIndex` of planes first .. first + count - 1 (count 1 to 8) in
// bytes 0 .. count - 1 of a word, transposed: byte 7 - c of the result holds
// column c of the byte, plane first in its bit 0.
BITS_INLINE std::uint64_t columnsOf(std::uint8_t* const* planeRows, std::int32_t first, std::int32_t count,
                               std::size_t byteIndex) {
    std::uint64_t x = 0;
    for (std::int32_t j = 0; j < count; ++j) x |= static_cast<std::uint64_t>(planeRows[first + j][byteIndex]) << (8 * j);
    return transpose8x8(x);
}

// Same for exactly eight planes, unrolled.
BITS_INLINE std::uint64_t columnsOf8(std::uint8_t* const* planeRows, std::int32_t first, std::size_t byteIndex) {
    std::uint8_t* const* p = planeRows + first;
    const std::uint64_t x = static_cast<std::uint64_t>(p[0][byteIndex]) | static_cast<std::uint64_t>(p[1][byteIndex]) << 8 |
                            static_cast<std::uint64_t>(p[2][byteIndex]) << 16 |
                            static_cast<std::uint64_t>(p[3][byteIndex]) << 24 |
                            static_cast<std::uint64_t>(p[4][byteIndex]) << 32 |
                            static_cast<std::uint64_t>(p[5][byteIndex]) << 40 |
                            static_cast<std::uint64_t>(p[6][byteIndex]) << 48 |
                            static_cast<std::uint64_t>(p[7][byteIndex]) << 56;
    return transpose8x8(x);
}

BITS_INLINE std::uint8_t columnByte(std::uint64_t columns, unsigned column) {
    return static_cast<std::uint8_t>(columns >> (8 * (7 - column)));
}

}  // namespace bits

}  // namespace ilbm
