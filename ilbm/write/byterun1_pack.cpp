#include "ilbm/write/byterun1_pack.h"

#include <bit>
#include <cstring>

// The packet choices depend only on where stretches of equal bytes start
// and end, so the scans for them look at eight bytes per step: the bytes
// of two words XOR-ed together are 0 exactly where they are equal.
namespace {

constexpr std::int32_t kMaxPacket = 128;
constexpr std::uint64_t kOnes = 0x0101010101010101ull;
constexpr std::uint64_t kHighs = 0x8080808080808080ull;
constexpr bool kWordScan = std::endian::native == std::endian::little;

inline std::uint64_t load64(const std::uint8_t* p) {
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

// Index of the lowest byte of `x` that is 0 (x has one). Borrows run only
// upwards from a 0 byte, so the lowest flag is a true one.
inline std::int32_t firstZeroByte(std::uint64_t x) {
    return std::countr_zero((x - kOnes) & ~x & kHighs) >> 3;
}

// Length of the stretch of bytes equal to in[start], counted no further
// than index `last` and at most kMaxPacket.
std::int32_t repeatLength(const std::uint8_t* in, std::int32_t start, std::int32_t last) {
    const std::int32_t limit = last - start + 1 < kMaxPacket ? last - start + 1 : kMaxPacket;
    std::int32_t length = 1;
    if constexpr (kWordScan) {
        const std::uint64_t same = in[start] * kOnes;
        while (length + 8 <= limit) {
            const std::uint64_t differ = load64(in + start + length) ^ same;
            if (differ != 0) return length + (std::countr_zero(differ) >> 3);
            length += 8;
        }
    }
    while (length < limit && in[start + length] == in[start]) ++length;
    return length;
}

// The first index k from `from` on, below `last`, with in[k] == in[k + 1];
// `last` when there is none. Bytes up to index `last` are read.
std::int32_t nextPair(const std::uint8_t* in, std::int32_t from, std::int32_t last) {
    std::int32_t k = from;
    if constexpr (kWordScan) {
        while (k + 8 <= last) {  // bytes k .. k + 8 exist
            const std::uint64_t equal = load64(in + k) ^ load64(in + k + 1);
            if (((equal - kOnes) & ~equal & kHighs) != 0) return k + firstZeroByte(equal);
            k += 8;
        }
    }
    while (k < last && in[k] != in[k + 1]) ++k;
    return k;
}

// `length` (1 to 128) bytes copied in place of a library call: literals
// are short (a few bytes on average), and the call costs more than the
// copy. Blocks of 8 that overlap at the end write nothing past the literal.
inline void copyLiteral(std::uint8_t* out, const std::uint8_t* in, std::int32_t length) {
    if (length >= 8) {
        std::int32_t k = 0;
        for (; k + 8 <= length; k += 8) std::memcpy(out + k, in + k, 8);
        if (k < length) std::memcpy(out + length - 8, in + length - 8, 8);
        return;
    }
    if (length >= 4) {
        std::memcpy(out, in, 4);
        std::memcpy(out + length - 4, in + length - 4, 4);
        return;
    }
    out[0] = in[0];
    if (length > 1) out[1] = in[1];
    if (length > 2) out[2] = in[2];
}

}  // namespace

std::int32_t packByteRun1(const std::uint8_t* in, std::int32_t count, std::uint8_t* out) {
    const std::int32_t last = count - 1;
    std::int32_t written = 0;
    std::int32_t i = 0;
    bool pending = false;  // in[last] still to be emitted as a literal of its own

    const auto emitLiteral = [&](std::int32_t from, std::int32_t length) {
        out[written++] = static_cast<std::uint8_t>(length - 1);
        copyLiteral(out + written, in + from, length);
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
        // The literal runs up to the next pair of equal bytes; a pair more
        // than a packet away only tells that the literal is cut at 127.
        const std::int32_t scanEnd = last - i > kMaxPacket + 1 ? i + kMaxPacket + 1 : last;
        const std::int32_t pairStart = nextPair(in, i + 1, scanEnd);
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
