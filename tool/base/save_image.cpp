#include "tool/base/save_image.h"

#include <bit>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace ilbmtool {

namespace {

inline std::uint32_t byteSwap32(std::uint32_t v) {
    return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
}

}  // namespace

// Red, green, blue to blue, green, red. Where the byte order allows, a
// pixel at a time as one word: the four bytes from the pixel on, turned
// round and moved down a byte, are its three in the new order and a 0.
// That 0 lands on the next pixel's first byte, which the next store
// rewrites; the last pixel, with no byte after it, goes byte by byte.
// With SSE2 five pixels a step: in 16 bytes, the first and last byte of
// each of the first five triples trade places by shifts of two bytes, the
// middle ones stay; the sixteenth byte, the next pixel's red, is written as
// it is and rewritten by the next step. The steps stop where the 16 bytes
// would reach past the row.
void reverseTriples(const std::uint8_t* rgb, std::uint8_t* out, std::size_t width) {
    std::size_t x = 0;
#if defined(__SSE2__)
    const __m128i middle = _mm_setr_epi8(0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0, -1);
    const __m128i firsts = _mm_setr_epi8(-1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, 0);
    const __m128i lasts = _mm_setr_epi8(0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0);
    for (; 3 * x + 16 <= 3 * width; x += 5) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rgb + 3 * x));
        const __m128i turned = _mm_or_si128(_mm_and_si128(v, middle),
                                            _mm_or_si128(_mm_and_si128(_mm_srli_si128(v, 2), firsts),
                                                         _mm_and_si128(_mm_slli_si128(v, 2), lasts)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 3 * x), turned);
    }
#endif
    if constexpr (std::endian::native == std::endian::little) {
        for (; x + 1 < width; ++x) {
            std::uint32_t word;
            std::memcpy(&word, rgb + 3 * x, 4);
            word = byteSwap32(word) >> 8;
            std::memcpy(out + 3 * x, &word, 4);
        }
    }
    for (; x < width; ++x) {
        out[3 * x + 0] = rgb[3 * x + 2];
        out[3 * x + 1] = rgb[3 * x + 1];
        out[3 * x + 2] = rgb[3 * x + 0];
    }
}

std::size_t hostPixelBytes(std::size_t width, std::int32_t depth) {
    return (width * static_cast<std::size_t>(depth) + 7) / 8;
}

void packIndexRow(const std::uint8_t* indices, std::size_t width, std::int32_t depth, const std::uint8_t* indexOf,
                  std::uint8_t* out) {
    if (depth == 8) {
        if (indexOf == nullptr) {
            std::memcpy(out, indices, width);
            return;
        }
        for (std::size_t x = 0; x < width; ++x) out[x] = indexOf[indices[x]];
        return;
    }
    // Fields most significant bit first; a field may straddle two bytes,
    // so they are OR-ed into a row that starts all 0.
    std::memset(out, 0, hostPixelBytes(width, depth));
    const auto bits = static_cast<unsigned>(depth);
    const unsigned mask = (1u << bits) - 1;
    for (std::size_t x = 0; x < width; ++x) {
        const std::size_t bit = x * bits;
        const unsigned value = indexOf != nullptr ? indexOf[indices[x]] : indices[x];
        const unsigned shifted = (value & mask) << (16 - bits - (bit & 7));
        out[bit >> 3] |= static_cast<std::uint8_t>(shifted >> 8);
        if ((bit & 7) + bits > 8) out[(bit >> 3) + 1] |= static_cast<std::uint8_t>(shifted);
    }
}

}  // namespace ilbmtool
