#include "ilbm/write/pixels_to_planes.h"

#include <algorithm>
#include <cstring>

#include "ilbm/bit_transpose.h"

// Eight pixels of p bits are exactly p bytes of the host row, and they give
// byte g of every plane row: group g reads bytes g * p to g * p + p - 1.
// So the row converts eight columns at a time through an 8 x 8 bit
// transpose per group of eight planes. A row that ends inside a group is
// converted from a copy padded with 0 bits, which sets nothing, as a stream
// that stops there would; columns past the host row stay 0.
namespace {

using bits::transpose8x8;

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

template <int Planes>
void convertRow(const std::uint8_t* row, std::size_t rowBytes, std::uint8_t* const* planeRowsGiven,
                std::size_t planeRowBytes) {
    // A local copy of the row pointers: stores into the planes may alias
    // anything, so pointers behind the caller's array would be reloaded.
    std::uint8_t* planeRows[Planes];
    for (int k = 0; k < Planes; ++k) planeRows[k] = planeRowsGiven[k];
    const std::size_t whole = std::min(planeRowBytes, rowBytes / Planes);
    for (std::size_t g = 0; g < whole; ++g) convertAnyGroup<Planes>(row + g * Planes, planeRows, g);
    const std::size_t used = whole * Planes;
    if (whole < planeRowBytes && used < rowBytes) {
        std::uint8_t padded[Planes] = {};
        std::memcpy(padded, row + used, rowBytes - used);
        convertAnyGroup<Planes>(padded, planeRows, whole);
    }
}

// Depths the writer is not built for: one bit per step.
void convertBitByBit(const std::uint8_t* row, std::int32_t rowBytes, std::int32_t planes,
                     std::uint8_t* const* planeRows, std::int32_t planeRowBytes) {
    const std::int64_t inputBits = static_cast<std::int64_t>(rowBytes) * 8;
    const std::int64_t columns = static_cast<std::int64_t>(planeRowBytes) * 8;
    std::int64_t bit = 0;
    for (std::int64_t column = 0; column < columns && bit < inputBits; ++column) {
        const auto byte = static_cast<std::size_t>(column >> 3);
        const auto mask = static_cast<std::uint8_t>(0x80u >> (column & 7));
        for (std::int32_t plane = planes - 1; plane >= 0 && bit < inputBits; --plane, ++bit) {
            if ((row[bit >> 3] >> (7 - (bit & 7))) & 1u) planeRows[plane][byte] |= mask;
        }
    }
}

}  // namespace

void pixelsToPlanes(const std::uint8_t* row, std::int32_t rowBytes, std::int32_t planes,
                    std::uint8_t* const* planeRows, std::int32_t planeRowBytes) {
    if (rowBytes <= 0 || planeRowBytes <= 0) return;
    const auto bytes = static_cast<std::size_t>(rowBytes);
    const auto planeBytes = static_cast<std::size_t>(planeRowBytes);
    switch (planes) {
        case 1: std::memcpy(planeRows[0], row, std::min(bytes, planeBytes)); return;
        case 2: convertRow<2>(row, bytes, planeRows, planeBytes); return;
        case 3: convertRow<3>(row, bytes, planeRows, planeBytes); return;
        case 4: convertRow<4>(row, bytes, planeRows, planeBytes); return;
        case 5: convertRow<5>(row, bytes, planeRows, planeBytes); return;
        case 6: convertRow<6>(row, bytes, planeRows, planeBytes); return;
        case 7: convertRow<7>(row, bytes, planeRows, planeBytes); return;
        case 8: convertRow<8>(row, bytes, planeRows, planeBytes); return;
        case 24: convertRow<24>(row, bytes, planeRows, planeBytes); return;
        default: convertBitByBit(row, rowBytes, planes, planeRows, planeRowBytes);
    }
}
