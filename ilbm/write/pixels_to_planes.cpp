#include "ilbm/write/pixels_to_planes.h"

#include <algorithm>
#include <cstring>

#include "ilbm/bit_transpose.h"
#include "ilbm/cpu_features.h"

#if ILBM_SSE2_FORMS
#include <emmintrin.h>
#endif
#if ILBM_AVX2_FORMS
#include <immintrin.h>
#endif

namespace ilbm {

// Eight pixels of p bits are exactly p bytes of the host row, and they give
// byte g of every plane row: group g reads bytes g * p to g * p + p - 1.
// So the row converts eight columns at a time through an 8 x 8 bit
// transpose per group of eight planes. A row that ends inside a group is
// converted from a copy padded with 0 bits, which sets nothing, as a stream
// that stops there would; columns past the host row stay 0.
namespace {

using bits::transpose8x8;

enum class Vectors { none, sse2, avx2 };

// The host row bytes are pixels most significant bit first, so the first
// byte goes on top.
template <int Count>
BITS_INLINE std::uint64_t loadHighFirst(const std::uint8_t* bytes) {
#if defined(__GNUC__) && defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    if constexpr (Count == 8) {
        std::uint64_t v;
        std::memcpy(&v, bytes, 8);
        return __builtin_bswap64(v);
    }
#endif
    std::uint64_t v = 0;
    for (int i = 0; i < Count; ++i) v = v << 8 | bytes[i];
    return v;
}

// The eight `Planes`-bit fields of an 8 * Planes-bit number (field 0 on
// top) spread one per byte, field c in byte 7 - c: halves, then pairs,
// then single fields.
template <int Planes>
BITS_INLINE std::uint64_t spreadFields(std::uint64_t packed) {
    constexpr std::uint64_t quad = (std::uint64_t{1} << (4 * Planes)) - 1;
    constexpr std::uint64_t pair = ((std::uint64_t{1} << (2 * Planes)) - 1) * 0x0000000100000001ull;
    constexpr std::uint64_t one = ((std::uint64_t{1} << Planes) - 1) * 0x0001000100010001ull;
    std::uint64_t t = (packed & quad) | (packed >> (4 * Planes)) << 32;
    t = (t & pair) | ((t >> (2 * Planes)) & pair) << 16;
    return (t & one) | ((t >> Planes) & one) << 8;
}

// Byte k of a transposed group goes to plane first + k.
BITS_INLINE void storePlanes(std::uint64_t columns, std::uint8_t* const* planeRows, int first, int count,
                             std::size_t group) {
    for (int k = 0; k < count; ++k) planeRows[first + k][group] = static_cast<std::uint8_t>(columns >> (8 * k));
}

// Eight pixels of 1 to 8 bits, from `Planes` bytes.
template <int Planes>
BITS_INLINE void convertGroup(const std::uint8_t* in, std::uint8_t* const* planeRows, std::size_t group) {
    std::uint64_t fields;
    if constexpr (Planes == 8) {
        fields = loadHighFirst<8>(in);
    } else {
        fields = spreadFields<Planes>(loadHighFirst<Planes>(in));
    }
    storePlanes(transpose8x8(fields), planeRows, 0, Planes, group);
}

// Eight pixels of blue, green, red bytes: red to planes 0 to 7, green to
// 8 to 15, blue to 16 to 23.
BITS_INLINE void convertGroup24(const std::uint8_t* in, std::uint8_t* const* planeRows, std::size_t group) {
    std::uint64_t blue = 0, green = 0, red = 0;
    for (int c = 0; c < 8; ++c) {
        blue = blue << 8 | in[3 * c];
        green = green << 8 | in[3 * c + 1];
        red = red << 8 | in[3 * c + 2];
    }
    storePlanes(transpose8x8(red), planeRows, 0, 8, group);
    storePlanes(transpose8x8(green), planeRows, 8, 8, group);
    storePlanes(transpose8x8(blue), planeRows, 16, 8, group);
}

template <int Planes>
BITS_INLINE void convertAnyGroup(const std::uint8_t* in, std::uint8_t* const* planeRows, std::size_t group) {
    if constexpr (Planes == 24) {
        convertGroup24(in, planeRows, group);
    } else {
        convertGroup<Planes>(in, planeRows, group);
    }
}

#if ILBM_SSE2_FORMS
// The SSE2 forms, and every helper they inline, are SSE2_FUNCTION: on the
// 32-bit target nothing outside them may use SSE2.

// Turns the bytes round within each half of `v`, so that the leftmost of
// eight pixels lands in bit 7 of its plane byte below.
SSE2_FUNCTION BITS_INLINE __m128i reverseHalves(__m128i v) {
    v = _mm_shufflelo_epi16(v, _MM_SHUFFLE(0, 1, 2, 3));
    v = _mm_shufflehi_epi16(v, _MM_SHUFFLE(0, 1, 2, 3));
    return _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));
}

// Thirty-two pixels of 8 bits, one per byte of `left` and `right`, to four
// bytes of each of the eight planes `first` to `first` + 7 at byte `at` of
// the plane rows. The byte sign bits, gathered, are one bit of every pixel:
// the top bit of the pixel values first, then, each byte doubled, the next.
SSE2_FUNCTION BITS_INLINE void storeThirtyTwo(__m128i left, __m128i right, std::uint8_t* const* planeRows, int first,
                                std::size_t at) {
    left = reverseHalves(left);
    right = reverseHalves(right);
#pragma GCC unroll 8
    for (int k = 7; k >= 0; --k) {
        const std::uint32_t bits = static_cast<std::uint32_t>(_mm_movemask_epi8(left)) |
                                   static_cast<std::uint32_t>(_mm_movemask_epi8(right)) << 16;
        std::memcpy(planeRows[first + k] + at, &bits, 4);  // little-endian: pixels 0 to 7 first
        left = _mm_add_epi8(left, left);
        right = _mm_add_epi8(right, right);
    }
}

// Whole blocks of 32 pixels (four groups) at 8 bits; returns the groups done.
// `at`: the plane byte of the row's first group.
SSE2_ENTRY std::size_t convertBlocks8(const std::uint8_t* row, std::uint8_t* const* planeRows, std::size_t groups,
                                      std::size_t at) {
    std::size_t g = 0;
    for (; g + 4 <= groups; g += 4) {
        const auto* in = reinterpret_cast<const __m128i*>(row + 8 * g);
        storeThirtyTwo(_mm_loadu_si128(in), _mm_loadu_si128(in + 1), planeRows, 0, at + g);
    }
    return g;
}

// Whole blocks of 32 pixels (four groups) at 24 bits. Five rounds of byte
// interleaves of the six registers sort the 96 bytes by their place in the
// pixel: blue of pixels 0 to 15 and 16 to 31, then green, then red.
SSE2_ENTRY std::size_t convertBlocks24(const std::uint8_t* row, std::uint8_t* const* planeRows, std::size_t groups,
                                       std::size_t at) {
    std::size_t g = 0;
    for (; g + 4 <= groups; g += 4) {
        const auto* in = reinterpret_cast<const __m128i*>(row + 24 * g);
        __m128i v[6];
        for (int i = 0; i < 6; ++i) v[i] = _mm_loadu_si128(in + i);
        for (int round = 0; round < 5; ++round) {
            const __m128i a0 = v[0], a1 = v[1], a2 = v[2], a3 = v[3], a4 = v[4], a5 = v[5];
            v[0] = _mm_unpacklo_epi8(a0, a3);
            v[1] = _mm_unpackhi_epi8(a0, a3);
            v[2] = _mm_unpacklo_epi8(a1, a4);
            v[3] = _mm_unpackhi_epi8(a1, a4);
            v[4] = _mm_unpacklo_epi8(a2, a5);
            v[5] = _mm_unpackhi_epi8(a2, a5);
        }
        storeThirtyTwo(v[4], v[5], planeRows, 0, at + g);   // red
        storeThirtyTwo(v[2], v[3], planeRows, 8, at + g);   // green
        storeThirtyTwo(v[0], v[1], planeRows, 16, at + g);  // blue
    }
    return g;
}
#endif

#if ILBM_AVX2_FORMS
// The AVX2 forms take 64 pixels at a time, twice the SSE2 forms' blocks:
// each register's two halves hold pixels of two blocks of 32, so the
// interleaves, which stay within halves, sort both at once, and one byte
// mask gives 32 pixels of a plane.

// Turns the bytes round within each 8-byte group, as reverseHalves does.
AVX2_FUNCTION BITS_INLINE __m256i reverseEights(__m256i v) {
    const __m256i order = _mm256_setr_epi8(7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1,
                                           0, 15, 14, 13, 12, 11, 10, 9, 8);
    return _mm256_shuffle_epi8(v, order);
}

// Sixty-four pixels of 8 bits, pixels 0 to 31 in `first`, 32 to 63 in
// `second`, to eight bytes of each of the planes `firstPlane` to + 7.
AVX2_FUNCTION BITS_INLINE void storeSixtyFour(__m256i first, __m256i second, std::uint8_t* const* planeRows,
                                              int firstPlane, std::size_t at) {
    first = reverseEights(first);
    second = reverseEights(second);
#pragma GCC unroll 8
    for (int k = 7; k >= 0; --k) {
        const std::uint64_t bits = static_cast<std::uint32_t>(_mm256_movemask_epi8(first)) |
                                   static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(second)))
                                       << 32;
        std::memcpy(planeRows[firstPlane + k] + at, &bits, 8);  // little-endian: pixels 0 to 7 first
        first = _mm256_add_epi8(first, first);
        second = _mm256_add_epi8(second, second);
    }
}

// Whole blocks of 64 pixels (eight groups) at 8 bits; returns the groups done.
AVX2_FUNCTION std::size_t convertBlocks8Avx2(const std::uint8_t* row, std::uint8_t* const* planeRows,
                                             std::size_t groups) {
    std::size_t g = 0;
    for (; g + 8 <= groups; g += 8) {
        const auto* in = reinterpret_cast<const __m256i*>(row + 8 * g);
        storeSixtyFour(_mm256_loadu_si256(in), _mm256_loadu_si256(in + 1), planeRows, 0, g);
    }
    return g;
}

// Whole blocks of 64 pixels at 24 bits: the low halves hold the first 32
// pixels' 96 bytes, the high halves the next 32; the five rounds of
// convertBlocks24 leave each colour's pixels 0 to 15 and 16 to 31 of each
// block in the halves of two registers, which two lane moves put in order.
AVX2_FUNCTION std::size_t convertBlocks24Avx2(const std::uint8_t* row, std::uint8_t* const* planeRows,
                                              std::size_t groups) {
    std::size_t g = 0;
    for (; g + 8 <= groups; g += 8) {
        const auto* low = reinterpret_cast<const __m128i*>(row + 24 * g);
        const auto* high = reinterpret_cast<const __m128i*>(row + 24 * g + 96);
        __m256i v[6];
        for (int i = 0; i < 6; ++i)
            v[i] = _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(low + i)), _mm_loadu_si128(high + i),
                                           1);
        for (int round = 0; round < 5; ++round) {
            const __m256i a0 = v[0], a1 = v[1], a2 = v[2], a3 = v[3], a4 = v[4], a5 = v[5];
            v[0] = _mm256_unpacklo_epi8(a0, a3);
            v[1] = _mm256_unpackhi_epi8(a0, a3);
            v[2] = _mm256_unpacklo_epi8(a1, a4);
            v[3] = _mm256_unpackhi_epi8(a1, a4);
            v[4] = _mm256_unpacklo_epi8(a2, a5);
            v[5] = _mm256_unpackhi_epi8(a2, a5);
        }
        for (int colour = 0; colour < 3; ++colour) {  // blue, green, red
            const __m256i a = v[2 * colour], b = v[2 * colour + 1];
            storeSixtyFour(_mm256_permute2x128_si256(a, b, 0x20), _mm256_permute2x128_si256(a, b, 0x31), planeRows,
                           16 - 8 * colour, g);
        }
    }
    return g;
}
#endif

// The groups a vector form converted, from the start of the row: none
// without one, or where the processor cannot run it.
template <int Planes>
std::size_t convertBlocks([[maybe_unused]] const std::uint8_t* row, [[maybe_unused]] std::uint8_t* const* planeRows,
                          [[maybe_unused]] std::size_t groups, [[maybe_unused]] Vectors vectors) {
#if ILBM_AVX2_FORMS
    if constexpr (Planes == 8 || Planes == 24) {
        if (vectors == Vectors::avx2) {
            // A rest of less than 64 pixels through the SSE2 form.
            if constexpr (Planes == 8) {
                const std::size_t g = convertBlocks8Avx2(row, planeRows, groups);
                return g + convertBlocks8(row + 8 * g, planeRows, groups - g, g);
            } else {
                const std::size_t g = convertBlocks24Avx2(row, planeRows, groups);
                return g + convertBlocks24(row + 24 * g, planeRows, groups - g, g);
            }
        }
    }
#endif
#if ILBM_SSE2_FORMS
    if (vectors != Vectors::none) {
        if constexpr (Planes == 8) return convertBlocks8(row, planeRows, groups, 0);
        if constexpr (Planes == 24) return convertBlocks24(row, planeRows, groups, 0);
    }
#endif
    return 0;
}

template <int Planes>
void convertRow(const std::uint8_t* row, std::size_t rowBytes, std::uint8_t* const* planeRowsGiven,
                std::size_t planeRowBytes, Vectors vectors) {
    // A local copy of the row pointers: stores into the planes may alias
    // anything, so pointers behind the caller's array would be reloaded.
    std::uint8_t* planeRows[Planes];
    for (int k = 0; k < Planes; ++k) planeRows[k] = planeRowsGiven[k];
    const std::size_t whole = std::min(planeRowBytes, rowBytes / Planes);
    for (std::size_t g = convertBlocks<Planes>(row, planeRows, whole, vectors); g < whole; ++g)
        convertAnyGroup<Planes>(row + g * Planes, planeRows, g);
    const std::size_t used = whole * Planes;
    if (whole < planeRowBytes && used < rowBytes) {
        std::uint8_t padded[Planes] = {};
        std::memcpy(padded, row + used, rowBytes - used);
        convertAnyGroup<Planes>(padded, planeRows, whole);
    }
}

void convertAnyRow(const std::uint8_t* row, std::int32_t rowBytes, std::int32_t planes, std::uint8_t* const* planeRows,
                   std::int32_t planeRowBytes, Vectors vectors) {
    if (rowBytes <= 0 || planeRowBytes <= 0) return;
    const auto bytes = static_cast<std::size_t>(rowBytes);
    const auto planeBytes = static_cast<std::size_t>(planeRowBytes);
    switch (planes) {
        case 1: std::memcpy(planeRows[0], row, std::min(bytes, planeBytes)); return;
        case 2: convertRow<2>(row, bytes, planeRows, planeBytes, vectors); return;
        case 3: convertRow<3>(row, bytes, planeRows, planeBytes, vectors); return;
        case 4: convertRow<4>(row, bytes, planeRows, planeBytes, vectors); return;
        case 5: convertRow<5>(row, bytes, planeRows, planeBytes, vectors); return;
        case 6: convertRow<6>(row, bytes, planeRows, planeBytes, vectors); return;
        case 7: convertRow<7>(row, bytes, planeRows, planeBytes, vectors); return;
        case 8: convertRow<8>(row, bytes, planeRows, planeBytes, vectors); return;
        case 24: convertRow<24>(row, bytes, planeRows, planeBytes, vectors); return;
        default: return;  // a save refuses every other depth before its first row
    }
}

}  // namespace

void pixelsToPlanes(const std::uint8_t* row, std::int32_t rowBytes, std::int32_t planes,
                    std::uint8_t* const* planeRows, std::int32_t planeRowBytes) {
    const Vectors best = ILBM_AVX2_FORMS && cpuHasAvx2()   ? Vectors::avx2
                         : ILBM_SSE2_FORMS && cpuHasSse2() ? Vectors::sse2
                                                           : Vectors::none;
    convertAnyRow(row, rowBytes, planes, planeRows, planeRowBytes, best);
}

void rowToPlanes(const std::uint8_t* row, std::int32_t rowBytes, std::int32_t planes,
                 std::uint8_t* const* planeRows, std::int32_t planeRowBytes) {
    std::memset(planeRows[0], 0, static_cast<std::size_t>(planes) * static_cast<std::size_t>(planeRowBytes));
    pixelsToPlanes(row, rowBytes, planes, planeRows, planeRowBytes);
}

void pixelsToPlanesPortable(const std::uint8_t* row, std::int32_t rowBytes, std::int32_t planes,
                            std::uint8_t* const* planeRows, std::int32_t planeRowBytes) {
    convertAnyRow(row, rowBytes, planes, planeRows, planeRowBytes, Vectors::none);
}

#if ILBM_SSE2_FORMS
void pixelsToPlanesSse2(const std::uint8_t* row, std::int32_t rowBytes, std::int32_t planes,
                        std::uint8_t* const* planeRows, std::int32_t planeRowBytes) {
    convertAnyRow(row, rowBytes, planes, planeRows, planeRowBytes, Vectors::sse2);
}
#endif

#if ILBM_AVX2_FORMS
void pixelsToPlanesAvx2(const std::uint8_t* row, std::int32_t rowBytes, std::int32_t planes,
                        std::uint8_t* const* planeRows, std::int32_t planeRowBytes) {
    convertAnyRow(row, rowBytes, planes, planeRows, planeRowBytes, Vectors::avx2);
}
#endif

}  // namespace ilbm
