// The layouts of the targets' inputs that the seed and regression writers
// build: what comes before the bytes each target works on.
#pragma once
#include <array>
#include <cstdint>
#include <initializer_list>

#include "tests/support/ilbm_builder.h"

namespace fuzzinput {

using ilbmtest::Bytes;

// fuzz_unpack: row length (16 bits), bits per pixel (8 bits) and plane row
// bytes (16 bits), big-endian, then the packed stream.
inline Bytes unpackInput(std::uint16_t length, std::uint8_t bitsPerPixel, std::uint16_t planeRowBytes,
                         const Bytes& stream) {
    Bytes out{static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length), bitsPerPixel,
              static_cast<std::uint8_t>(planeRowBytes >> 8), static_cast<std::uint8_t>(planeRowBytes)};
    ilbmtest::append(out, stream);
    return out;
}

// fuzz_pages: the count of operations less one, then three operations of
// kind, page, depth index + 9 x height, width - 1; the file follows.
inline Bytes pageOperations(std::initializer_list<std::array<std::uint8_t, 4>> ops) {
    Bytes out{static_cast<std::uint8_t>(ops.size() - 1)};
    for (const auto& op : ops) out.insert(out.end(), op.begin(), op.end());
    out.resize(13, 0);
    return out;
}

}  // namespace fuzzinput
