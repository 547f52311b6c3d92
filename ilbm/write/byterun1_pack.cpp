#include "ilbm/write/byterun1_pack.h"

#include <cstring>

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
