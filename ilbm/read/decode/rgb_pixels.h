// Small pieces shared by the decoders that write red, green, blue pixels
// from rows of packed colour values (HAM and the per-line palette stage).
#pragma once
#include <cstdint>
#include <cstring>

namespace ilbm {

// Field x of a row of `planes`-bit fields (1 to 8), most significant bit
// first; reads the second byte only when the field spills into it.
inline unsigned smallField(const std::uint8_t* values, std::int32_t planes, std::int32_t x) {
    const std::int64_t bit = static_cast<std::int64_t>(x) * planes;
    const std::uint8_t* at = values + (bit >> 3);
    const auto offset = static_cast<unsigned>(bit & 7);
    std::uint32_t window = static_cast<std::uint32_t>(at[0]) << 8;
    if (offset + static_cast<unsigned>(planes) > 8) window |= at[1];
    return (window >> (16 - offset - static_cast<unsigned>(planes))) & ((1u << planes) - 1);
}

// A pixel held as red | green << 8 | blue << 16, stored byte by byte.
inline void putRgb(std::uint8_t* pixel, std::uint32_t rgb) {
    pixel[0] = static_cast<std::uint8_t>(rgb);
    pixel[1] = static_cast<std::uint8_t>(rgb >> 8);
    pixel[2] = static_cast<std::uint8_t>(rgb >> 16);
}

// One store of four bytes where the word is little-endian: the fourth
// lands on the next pixel, which must be written after it.
inline void putRgbWide(std::uint8_t* pixel, std::uint32_t rgb) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    std::memcpy(pixel, &rgb, 4);
#else
    putRgb(pixel, rgb);
#endif
}

}  // namespace ilbm
