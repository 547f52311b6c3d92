#include "tests/write/reference_write.h"

#include <cstring>

namespace reference {

void pixelsToPlanes(const std::uint8_t* row, std::int32_t rowBytes, std::int32_t planes,
                    std::uint8_t* const* planeRows, std::int32_t planeRowBytes) {
    const std::int64_t inputBits = static_cast<std::int64_t>(rowBytes) * 8;
    const std::int64_t columns = static_cast<std::int64_t>(planeRowBytes) * 8;
    std::int64_t bit = 0;
    for (std::int64_t column = 0; column < columns && bit < inputBits; ++column) {
        const auto byte = static_cast<std::size_t>(column >> 3);
        const auto mask = static_cast<std::uint8_t>(0x80u >> (column & 7));
        // The first bit of a pixel is its most significant: it goes to the
        // highest plane. A row that ends inside a pixel leaves the rest 0.
        for (std::int32_t plane = planes - 1; plane >= 0 && bit < inputBits; --plane, ++bit) {
            if ((row[bit >> 3] >> (7 - (bit & 7))) & 1u) planeRows[plane][byte] |= mask;
        }
    }
}

namespace {

constexpr std::int32_t kMaxPacket = 128;

// Length of the stretch of bytes equal to in[start], counted no further
// than index `last` and at most kMaxPacket.
std::int32_t repeatLength(const std::uint8_t* in, std::int32_t start, std::int32_t last) {
    std::int32_t length = 1;
    while (start + length <= last && length < kMaxPacket && in[start + length] == in[start]) ++length;
    return length;
}

}  // namespace

std::int32_t packByteRun1(const std::uint8_t* in, std::int32_t count, std::uint8_t* out) {
    const std::int32_t last = count - 1;
    std::int32_t written = 0;
    std::int32_t i = 0;
    bool pending = false;  // in[last] still to be emitted as a literal of its own

    const auto emitLiteral = [&](std::int32_t from, std::int32_t length) {
        out[written++] = static_cast<std::uint8_t>(length - 1);
        std::memcpy(out + written, in + from, static_cast<std::size_t>(length));
        written += length;
    };

    while (i < last) {
        if (in[i + 1] == in[i]) {
            std::int32_t length = repeatLength(in, i, last - 1);
            if (i + length == last) {
                if (in[last] == in[i] && length < kMaxPacket) {
                    ++length;
                } else {
                    pending = true;
                }
            }
            out[written++] = static_cast<std::uint8_t>(1 - length);
            out[written++] = in[i];
            i += length;
            continue;
        }
        // The literal runs up to the next pair of equal bytes.
        std::int32_t pairStart = i + 1;
        while (pairStart < last && in[pairStart] != in[pairStart + 1]) ++pairStart;
        const std::int32_t end = pairStart < last ? pairStart + 1 : last;
        if (end - i > kMaxPacket) {
            emitLiteral(i, kMaxPacket - 1);
            i += kMaxPacket - 1;
        } else if (end == last) {
            if (end - i < kMaxPacket) {
                emitLiteral(i, last - i + 1);
                i = count;
            } else {
                emitLiteral(i, kMaxPacket);
                i += kMaxPacket;
                pending = true;
            }
        } else {
            emitLiteral(i, pairStart - i);
            i = pairStart;
        }
    }
    if (pending) {
        out[written++] = 0;
        out[written++] = in[last];
    }
    return written;
}

}  // namespace reference
