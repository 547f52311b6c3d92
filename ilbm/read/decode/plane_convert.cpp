#include "ilbm/read/decode/plane_convert.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "ilbm/bit_transpose.h"
#include "ilbm/cpu_features.h"

#if ILBM_SSE2_FORMS
#include <emmintrin.h>
#endif

namespace ilbm {

// Each byte column b of the plane rows holds eight pixel columns, which
// become exactly `planes` target bytes at b * planes. So the row converts
// one byte column at a time; a target that ends inside a byte column gets
// the front of that column's bytes, and what lies past the last column
// stays 0.
namespace {

using bits::columnByte;
using bits::columnsOf;
using bits::columnsOf8;

// 2 to 7 planes: the eight fields of a byte column fill `Planes` bytes,
// assembled in one word.
// The fixed-count loops below are spelled out through index packs: a
// loop the compiler leaves rolled costs more than the transpose itself.
// The eight fields of a transposed byte column (field c in byte 7 - c, in
// its low Planes bits) closed up into one number, field 0 on top: pairs of
// bytes, then pairs of pairs, then the two halves.
template <int Planes>
BITS_INLINE std::uint64_t packFields(std::uint64_t columns) {
    constexpr std::uint64_t lowBytes = 0x00FF00FF00FF00FFull, lowPairs = 0x0000FFFF0000FFFFull;
    std::uint64_t t = (columns & lowBytes) | ((columns >> 8) & lowBytes) << Planes;
    t = (t & lowPairs) | ((t >> 16) & lowPairs) << (2 * Planes);
    return (t & 0xFFFFFFFFull) | (t >> 32) << (4 * Planes);
}

template <int Planes, std::size_t... I>
BITS_INLINE void storeHighFirst(std::uint64_t fields, std::uint8_t* out, std::index_sequence<I...>) {
    ((out[I] = static_cast<std::uint8_t>(fields >> (8 * (Planes - 1 - I)))), ...);
}

template <int Planes>
BITS_INLINE void convertNarrow(std::uint8_t* const* planeRows, std::size_t byteIndex, std::uint8_t* out) {
    const std::uint64_t columns = columnsOf(planeRows, 0, Planes, byteIndex);
    const std::uint64_t fields = packFields<Planes>(columns);
    storeHighFirst<Planes>(fields, out, std::make_index_sequence<Planes>{});
}

template <int Groups, int Group, std::size_t... C>
BITS_INLINE void storeColumnBytes(std::uint64_t columns, std::uint8_t* out, std::index_sequence<C...>) {
    ((out[C * Groups + (Groups - 1 - Group)] = columnByte(columns, C)), ...);
}

template <int Groups, std::size_t... G>
BITS_INLINE void convertGroups(std::uint8_t* const* planeRows, std::size_t byteIndex, std::uint8_t* out, std::index_sequence<G...>) {
    (storeColumnBytes<Groups, G>(columnsOf8(planeRows, 8 * G, byteIndex), out, std::make_index_sequence<8>{}), ...);
}

// A multiple of 8 planes: every field is whole bytes, plane group g giving
// byte groups - 1 - g of the field.
template <int Groups>
BITS_INLINE void convertWhole(std::uint8_t* const* planeRows, std::size_t byteIndex, std::uint8_t* out) {
    convertGroups<Groups>(planeRows, byteIndex, out, std::make_index_sequence<Groups>{});
}

void convertWholeAny(std::uint8_t* const* planeRows, std::int32_t planes, std::size_t byteIndex, std::uint8_t* out) {
    const std::int32_t groups = planes / 8;
    for (std::int32_t g = 0; g < groups; ++g) {
        const std::uint64_t columns = columnsOf8(planeRows, 8 * g, byteIndex);
        for (unsigned c = 0; c < 8; ++c) {
            out[static_cast<std::size_t>(c) * static_cast<std::size_t>(groups) + static_cast<std::size_t>(groups - 1 - g)] =
                columnByte(columns, c);
        }
    }
}

// Any other count: transposes per group of 8 planes, the field of a column
// written top group first through a small bit accumulator.
void convertAny(std::uint8_t* const* planeRows, std::int32_t planes, std::size_t byteIndex, std::uint8_t* out) {
    std::uint64_t columns[32];  // planes <= 255
    const std::int32_t groups = (planes + 7) / 8;
    for (std::int32_t g = 0; g < groups; ++g) {
        columns[g] = columnsOf(planeRows, 8 * g, std::min(8, planes - 8 * g), byteIndex);
    }
    const auto topBits = static_cast<unsigned>(planes - 8 * (groups - 1));
    std::uint32_t pending = 0;
    unsigned pendingBits = 0;
    auto put = [&](unsigned value, unsigned count) {
        pending = pending << count | value;
        pendingBits += count;
        if (pendingBits >= 8) {
            pendingBits -= 8;
            *out++ = static_cast<std::uint8_t>(pending >> pendingBits);
        }
    };
    for (unsigned c = 0; c < 8; ++c) {
        put(columnByte(columns[groups - 1], c), topBits);
        for (std::int32_t g = groups - 2; g >= 0; --g) put(columnByte(columns[g], c), 8);
    }
}

void convertByteColumn(std::uint8_t* const* planeRows, std::int32_t planes, std::size_t byteIndex, std::uint8_t* out) {
    switch (planes) {
        case 1: out[0] = planeRows[0][byteIndex]; return;
        case 2: convertNarrow<2>(planeRows, byteIndex, out); return;
        case 3: convertNarrow<3>(planeRows, byteIndex, out); return;
        case 4: convertNarrow<4>(planeRows, byteIndex, out); return;
        case 5: convertNarrow<5>(planeRows, byteIndex, out); return;
        case 6: convertNarrow<6>(planeRows, byteIndex, out); return;
        case 7: convertNarrow<7>(planeRows, byteIndex, out); return;
        case 8: convertWhole<1>(planeRows, byteIndex, out); return;
        case 24: convertWhole<3>(planeRows, byteIndex, out); return;
        default:
            if (planes % 8 == 0) {
                convertWholeAny(planeRows, planes, byteIndex, out);
            } else {
                convertAny(planeRows, planes, byteIndex, out);
            }
    }
}

#if ILBM_SSE2_FORMS
// The SSE2 forms. Each is SSE2_FUNCTION, and so is every helper it inlines:
// on the 32-bit target nothing outside them may use SSE2.

// Sixteen byte columns of eight plane rows at once. The bytes are
// interleaved into one 64-bit lane per column, byte k from plane
// first + 7 - k, and both lanes of a register are reflected about the
// anti-diagonal of their 8 x 8 bit matrix: byte c of a lane is then pixel
// column c of the byte column, plane first in its bit 0, in the order the
// pixels are stored.
SSE2_FUNCTION BITS_INLINE __m128i reflectStep(__m128i x, int shift, long long mask) {
    const __m128i m = _mm_set1_epi64x(mask);
    const __m128i t = _mm_and_si128(_mm_xor_si128(x, _mm_srli_epi64(x, shift)), m);
    return _mm_xor_si128(x, _mm_xor_si128(t, _mm_slli_epi64(t, shift)));
}

SSE2_FUNCTION BITS_INLINE __m128i reflectLanes(__m128i x) {
    x = reflectStep(x, 9, 0x0055005500550055LL);
    x = reflectStep(x, 18, 0x0000333300003333LL);
    return reflectStep(x, 36, 0x000000000F0F0F0FLL);
}

// Plane row `first + 7 - k` from `byteIndex`, or 0 for planes from `Rows` on.
template <int Rows>
SSE2_FUNCTION BITS_INLINE __m128i planeBytes(std::uint8_t* const* planeRows, std::int32_t first, int k,
                                             std::size_t byteIndex) {
    return 7 - k < Rows ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(planeRows[first + 7 - k] + byteIndex))
                        : _mm_setzero_si128();
}

template <bool High>
SSE2_FUNCTION BITS_INLINE __m128i interleaveBytes(__m128i a, __m128i b) {
    return High ? _mm_unpackhi_epi8(a, b) : _mm_unpacklo_epi8(a, b);
}

// Byte columns byteIndex to byteIndex + 7 (`High`: + 8 to + 15) of the
// planes, as pixel bytes in four registers (see pixelBytes8x16).
template <int Rows, bool High>
SSE2_FUNCTION BITS_INLINE void pixelBytesHalf(std::uint8_t* const* planeRows, std::int32_t first, std::size_t byteIndex,
                                              __m128i* pixels) {
    const __m128i a0 = interleaveBytes<High>(planeBytes<Rows>(planeRows, first, 0, byteIndex),
                                             planeBytes<Rows>(planeRows, first, 1, byteIndex));
    const __m128i a2 = interleaveBytes<High>(planeBytes<Rows>(planeRows, first, 2, byteIndex),
                                             planeBytes<Rows>(planeRows, first, 3, byteIndex));
    const __m128i b0 = _mm_unpacklo_epi16(a0, a2), b1 = _mm_unpackhi_epi16(a0, a2);
    const __m128i a4 = interleaveBytes<High>(planeBytes<Rows>(planeRows, first, 4, byteIndex),
                                             planeBytes<Rows>(planeRows, first, 5, byteIndex));
    const __m128i a6 = interleaveBytes<High>(planeBytes<Rows>(planeRows, first, 6, byteIndex),
                                             planeBytes<Rows>(planeRows, first, 7, byteIndex));
    const __m128i c0 = _mm_unpacklo_epi16(a4, a6), c1 = _mm_unpackhi_epi16(a4, a6);
    pixels[0] = reflectLanes(_mm_unpacklo_epi32(b0, c0));
    pixels[1] = reflectLanes(_mm_unpackhi_epi32(b0, c0));
    pixels[2] = reflectLanes(_mm_unpacklo_epi32(b1, c1));
    pixels[3] = reflectLanes(_mm_unpackhi_epi32(b1, c1));
}

// `pixels[i]` receives the pixel bytes of byte columns byteIndex + 2i and
// byteIndex + 2i + 1, sixteen pixels left to right. Planes from `Rows` on
// count as 0. Each half of the columns goes through the interleaves on its
// own, the plane rows loaded again for the second: a whole pass would
// hold more values than the eight registers of the 32-bit target.
template <int Rows = 8>
SSE2_FUNCTION BITS_INLINE void pixelBytes8x16(std::uint8_t* const* planeRows, std::int32_t first, std::size_t byteIndex,
                                              __m128i* pixels) {
    pixelBytesHalf<Rows, false>(planeRows, first, byteIndex, pixels);
    pixelBytesHalf<Rows, true>(planeRows, first, byteIndex, pixels + 4);
}

// Eight planes: the pixel bytes are the target bytes.
SSE2_ENTRY std::size_t convert8x16(std::uint8_t* const* planeRows, std::size_t count, std::uint8_t* target) {
    std::size_t b = 0;
    for (; b + 16 <= count; b += 16) {
        // Each half stored as soon as it is made, so no pixel waits in memory.
        __m128i pixels[4];
        pixelBytesHalf<8, false>(planeRows, 0, b, pixels);
        for (int i = 0; i < 4; ++i) _mm_storeu_si128(reinterpret_cast<__m128i*>(target + 8 * b + 16 * i), pixels[i]);
        pixelBytesHalf<8, true>(planeRows, 0, b, pixels);
        for (int i = 0; i < 4; ++i) _mm_storeu_si128(reinterpret_cast<__m128i*>(target + 8 * b + 64 + 16 * i), pixels[i]);
    }
    return b;
}

// Four planes: pixel bytes of 0 to 15, two to a target byte, the left one
// in the high half. In 16-bit lanes (left pixel low) that is the low byte
// shifted up by 4 joined with the high byte, packed down to bytes.
SSE2_FUNCTION BITS_INLINE __m128i nibblePairs(__m128i x) {
    return _mm_and_si128(_mm_or_si128(_mm_slli_epi16(x, 4), _mm_srli_epi16(x, 8)), _mm_set1_epi16(0x00FF));
}

SSE2_ENTRY std::size_t convert4x16(std::uint8_t* const* planeRows, std::size_t count, std::uint8_t* target) {
    std::size_t b = 0;
    for (; b + 16 <= count; b += 16) {
        __m128i pixels[8];
        pixelBytes8x16<4>(planeRows, 0, b, pixels);
        for (int i = 0; i < 4; ++i) {
            const __m128i packed = _mm_packus_epi16(nibblePairs(pixels[2 * i]), nibblePairs(pixels[2 * i + 1]));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(target + 4 * b + 16 * i), packed);
        }
    }
    return b;
}

// 2 to 7 planes: the eight F-bit fields of a 64-bit lane of pixel bytes
// (left pixel low) closed up, left field on top, in three steps: pairs in
// 16-bit lanes, pairs of pairs in 32-bit lanes, then the two halves. The
// lane then holds 8F bits, stored most significant byte first as F bytes.
template <int F>
SSE2_ENTRY std::size_t convertNarrowx16(std::uint8_t* const* planeRows, std::size_t count, std::uint8_t* target) {
    const __m128i fields1 = _mm_set1_epi16((1 << F) - 1);
    const __m128i fields2 = _mm_set1_epi32((1 << 2 * F) - 1);
    const __m128i fields4 = _mm_set1_epi64x((1LL << 4 * F) - 1);
    std::size_t b = 0;
    for (; b + 16 <= count; b += 16) {
        __m128i pixels[8];
        pixelBytes8x16<F>(planeRows, 0, b, pixels);
        std::uint8_t* out = target + static_cast<std::size_t>(F) * b;
        for (int i = 0; i < 8; ++i) {
            __m128i x = pixels[i];
            x = _mm_or_si128(_mm_slli_epi16(_mm_and_si128(x, fields1), F), _mm_srli_epi16(x, 8));
            x = _mm_or_si128(_mm_slli_epi32(_mm_and_si128(x, fields2), 2 * F), _mm_srli_epi32(x, 16));
            x = _mm_or_si128(_mm_slli_epi64(_mm_and_si128(x, fields4), 4 * F), _mm_srli_epi64(x, 32));
#if defined(__x86_64__)
            const std::uint64_t lanes[2] = {static_cast<std::uint64_t>(_mm_cvtsi128_si64(x)),
                                            static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(x, x)))};
#else
            alignas(16) std::uint64_t lanes[2];  // no 64-bit moves out of a register here
            _mm_store_si128(reinterpret_cast<__m128i*>(lanes), x);
#endif
            const std::uint64_t first = __builtin_bswap64(lanes[0] << (64 - 8 * F));
            const std::uint64_t second = __builtin_bswap64(lanes[1] << (64 - 8 * F));
            std::memcpy(out, &first, F);
            std::memcpy(out + F, &second, F);
            out += 2 * F;
        }
    }
    return b;
}

// Four pixels as blue, green, red, 0 words to their twelve bytes, at the
// bottom of the register with zeros above.
SSE2_FUNCTION BITS_INLINE __m128i closeUpPixels(__m128i quads) {
    const __m128i first = _mm_set1_epi64x(0x0000000000FFFFFFLL), second = _mm_set1_epi64x(0x0000FFFFFF000000LL);
    const __m128i pairs = _mm_or_si128(_mm_and_si128(quads, first), _mm_and_si128(_mm_srli_epi64(quads, 8), second));
    const __m128i upper = _mm_and_si128(_mm_srli_si128(pairs, 2), _mm_set_epi32(0, -1, static_cast<int>(0xFFFF0000u), 0));
    return _mm_or_si128(_mm_move_epi64(pairs), upper);
}

// Sixteen pixels' blue, green and red bytes to 48 target bytes.
SSE2_FUNCTION BITS_INLINE void storeBgr16(__m128i blue, __m128i green, __m128i red, std::uint8_t* out) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i bgLow = _mm_unpacklo_epi8(blue, green), bgHigh = _mm_unpackhi_epi8(blue, green);
    const __m128i rLow = _mm_unpacklo_epi8(red, zero), rHigh = _mm_unpackhi_epi8(red, zero);
    const __m128i r0 = closeUpPixels(_mm_unpacklo_epi16(bgLow, rLow));
    const __m128i r1 = closeUpPixels(_mm_unpackhi_epi16(bgLow, rLow));
    const __m128i r2 = closeUpPixels(_mm_unpacklo_epi16(bgHigh, rHigh));
    const __m128i r3 = closeUpPixels(_mm_unpackhi_epi16(bgHigh, rHigh));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_or_si128(r0, _mm_slli_si128(r1, 12)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), _mm_or_si128(_mm_srli_si128(r1, 4), _mm_slli_si128(r2, 8)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 32), _mm_or_si128(_mm_srli_si128(r2, 8), _mm_slli_si128(r3, 4)));
}

// 24 planes: red from planes 0 to 7, green from 8 to 15, blue from 16 to
// 23, stored blue first.
SSE2_ENTRY std::size_t convert24x16(std::uint8_t* const* planeRows, std::size_t count, std::uint8_t* target) {
    std::size_t b = 0;
    for (; b + 16 <= count; b += 16) {
        __m128i red[8], green[8], blue[8];
        pixelBytes8x16(planeRows, 0, b, red);
        pixelBytes8x16(planeRows, 8, b, green);
        pixelBytes8x16(planeRows, 16, b, blue);
        for (int i = 0; i < 8; ++i) storeBgr16(blue[i], green[i], red[i], target + 24 * b + 48 * i);
    }
    return b;
}
#endif

// The whole byte columns that fit, each written in place; sixteen at a
// time through the vector forms when `Vectors`.
template <int Planes, bool Vectors>
void convertColumns(std::uint8_t* const* planeRowsGiven, std::size_t count, std::uint8_t* target) {
    // A local copy of the row pointers: the target's bytes may alias
    // anything, so pointers behind the caller's array would be reloaded
    // after every store.
    std::uint8_t* planeRows[Planes];
    for (int k = 0; k < Planes; ++k) planeRows[k] = planeRowsGiven[k];
    std::size_t b = 0;
#if ILBM_SSE2_FORMS
    if constexpr (Vectors && Planes == 4) b = convert4x16(planeRows, count, target);
    if constexpr (Vectors && Planes % 8 != 0 && Planes < 8 && Planes != 4) {
        b = convertNarrowx16<Planes>(planeRows, count, target);
    }
    if constexpr (Vectors && Planes == 8) b = convert8x16(planeRows, count, target);
    if constexpr (Vectors && Planes == 24) b = convert24x16(planeRows, count, target);
#endif
    for (; b < count; ++b) {
        std::uint8_t* out = target + static_cast<std::size_t>(Planes) * b;
        if constexpr (Planes % 8 == 0) {
            convertWhole<Planes / 8>(planeRows, b, out);
        } else {
            convertNarrow<Planes>(planeRows, b, out);
        }
    }
}

template <bool Vectors>
void convertRow(std::uint8_t* const* planeRows, std::int32_t planes, std::int32_t planeRowBytes,
                std::uint8_t* target, std::int32_t targetBytes) {
    if (targetBytes <= 0) return;
    const auto length = static_cast<std::size_t>(targetBytes);
    if (planes <= 0 || planeRowBytes <= 0) {
        std::memset(target, 0, length);
        return;
    }
    const auto perColumn = static_cast<std::size_t>(planes);
    const auto byteColumns = static_cast<std::size_t>(planeRowBytes);
    const std::size_t whole = std::min(byteColumns, length / perColumn);

    switch (planes) {
        case 1: std::memcpy(target, planeRows[0], whole); break;
        case 2: convertColumns<2, Vectors>(planeRows, whole, target); break;
        case 3: convertColumns<3, Vectors>(planeRows, whole, target); break;
        case 4: convertColumns<4, Vectors>(planeRows, whole, target); break;
        case 5: convertColumns<5, Vectors>(planeRows, whole, target); break;
        case 6: convertColumns<6, Vectors>(planeRows, whole, target); break;
        case 7: convertColumns<7, Vectors>(planeRows, whole, target); break;
        case 8: convertColumns<8, Vectors>(planeRows, whole, target); break;
        case 24: convertColumns<24, Vectors>(planeRows, whole, target); break;
        default: {
            std::uint8_t* rows[255];
            std::copy(planeRows, planeRows + planes, rows);
            for (std::size_t b = 0; b < whole; ++b) convertByteColumn(rows, planes, b, target + perColumn * b);
        }
    }

    std::size_t written = whole * perColumn;
    if (whole < byteColumns && written < length) {
        // The target ends inside this byte column: convert it aside and keep
        // what fits.
        std::uint8_t column[255];
        convertByteColumn(planeRows, planes, whole, column);
        const std::size_t kept = length - written;
        std::memcpy(target + written, column, kept);
        written += kept;
    }
    std::memset(target + written, 0, length - written);
}

}  // namespace

void planesToPixels(std::uint8_t* const* planeRows, std::int32_t planes, std::int32_t planeRowBytes,
                    std::uint8_t* target, std::int32_t targetBytes) {
#if ILBM_SSE2_FORMS
    if (cpuHasSse2()) {
        convertRow<true>(planeRows, planes, planeRowBytes, target, targetBytes);
        return;
    }
#endif
    convertRow<false>(planeRows, planes, planeRowBytes, target, targetBytes);
}

#if ILBM_SSE2_FORMS
void planesToPixelsSse2(std::uint8_t* const* planeRows, std::int32_t planes, std::int32_t planeRowBytes,
                        std::uint8_t* target, std::int32_t targetBytes) {
    convertRow<true>(planeRows, planes, planeRowBytes, target, targetBytes);
}
#endif

void planesToPixelsPortable(std::uint8_t* const* planeRows, std::int32_t planes, std::int32_t planeRowBytes,
                            std::uint8_t* target, std::int32_t targetBytes) {
    convertRow<false>(planeRows, planes, planeRowBytes, target, targetBytes);
}

}  // namespace ilbm
