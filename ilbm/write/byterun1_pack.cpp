#include "ilbm/write/byterun1_pack.h"

#include <bit>
#include <cstring>

#include "ilbm/cpu_features.h"

#if ILBM_SSE2_FORMS
#include <emmintrin.h>
#endif

namespace ilbm {

// The packets follow from the stretches of two or more equal bytes. A
// stretch becomes repeats of 128 bytes and one of the rest; a rest of a
// single byte starts the literal after it. The bytes between two stretches
// become literals of 127 bytes and one of the rest. Only the end of the
// input has rules of its own: after the last stretch, the literal bytes
// take a pair of equal bytes that ends the input (unless it follows a
// stretch or a packet directly), a last literal may reach 128 bytes, and
// one of 129 bytes is cut into 128 and 1.
//
// So the packer marks the pairs of equal neighbours in a bit mask (bit k:
// in[k] == in[k + 1]) and reads off where each stretch starts and ends as
// two independent lists of bit positions. No packet's start waits on a
// scan that began at the packet before, which is what limits a packer
// stepping from one packet to the next; and the branches left are on the
// rare long packets, not on the kind of each packet.
namespace {

constexpr std::int32_t kMaxPacket = 128;
constexpr std::int32_t kMaskWords = 64;  // the pairs of 4096 input bytes at a time
// The packets of one mask's worth of input, at most two output bytes per
// input byte, and room for the blocks of 16 that literals are copied in.
constexpr std::int32_t kStageBytes = 2 * 64 * kMaskWords + 64;

struct PairMask {
    std::int32_t base = 0;   // input index of bit 0
    std::int32_t end = 0;    // input index one past the last bit marked
    std::int32_t words = 0;  // words holding marked bits; the two after them are 0
    std::uint64_t bits[kMaskWords + 2];
};

constexpr bool kLittleEndian = std::endian::native == std::endian::little;

inline std::uint64_t load64(const std::uint8_t* p) {
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

// Bit j: byte j of the word is 0. No carry crosses a byte boundary, so
// every flag is exact.
inline std::uint32_t zeroBytes(std::uint64_t x) {
    constexpr std::uint64_t lows = 0x7F7F7F7F7F7F7F7Full;
    const std::uint64_t flags = ~(((x & lows) + lows) | x) & 0x8080808080808080ull;
    return static_cast<std::uint32_t>(((flags >> 7) * 0x0102040810204080ull) >> 56);
}

// Words of 64 pair bits, `words[i]` for the bytes p[64 * i] to
// p[64 * i + 64].
void markWordsPortable(const std::uint8_t* p, std::int32_t count, std::uint64_t* words) {
    for (std::int32_t i = 0; i < count; ++i, p += 64) {
        std::uint64_t word = 0;
        if constexpr (kLittleEndian) {
            for (int q = 0; q < 8; ++q)
                word |= static_cast<std::uint64_t>(zeroBytes(load64(p + 8 * q) ^ load64(p + 8 * q + 1))) << (8 * q);
        } else {
            for (int j = 0; j < 64; ++j) word |= static_cast<std::uint64_t>(p[j] == p[j + 1]) << j;
        }
        words[i] = word;
    }
}

#if ILBM_SSE2_FORMS
SSE2_ENTRY void markWordsSse2(const std::uint8_t* p, std::int32_t count, std::uint64_t* words) {
    for (std::int32_t i = 0; i < count; ++i, p += 64) {
        std::uint64_t word = 0;
        for (int q = 0; q < 4; ++q) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * q));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * q + 1));
            word |= static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(a, b))))
                    << (16 * q);
        }
        words[i] = word;
    }
}
#endif

inline void markWords(const std::uint8_t* p, std::int32_t count, std::uint64_t* words, [[maybe_unused]] bool sse2) {
#if ILBM_SSE2_FORMS
    if (sse2) {
        markWordsSse2(p, count, words);
        return;
    }
#endif
    markWordsPortable(p, count, words);
}

// Marks the pairs that start at `from` up to (not including) `last`, or as
// many as the mask holds.
void markPairs(const std::uint8_t* in, std::int32_t from, std::int32_t last, PairMask& mask, bool sse2) {
    const std::int32_t end = last - from < 64 * kMaskWords ? last : from + 64 * kMaskWords;
    mask.base = from;
    mask.end = end;
    const std::uint8_t* p = in + from;
    const std::int32_t count = end - from;
    std::int32_t w = count / 64;
    markWords(p, w, mask.bits, sse2);  // reads up to in[end]
    const std::int32_t k = 64 * w;
    if (k < count) {
        std::uint64_t word = 0;
        if (count >= 64) {
            // The word that ends with the last pair, moved down to start at k.
            markWords(p + count - 64, 1, &word, sse2);
            word >>= 64 - (count - k);
        } else {
            for (std::int32_t j = 0; k + j < count; ++j)
                word |= static_cast<std::uint64_t>(p[k + j] == p[k + j + 1]) << j;
        }
        mask.bits[w++] = word;
    }
    mask.words = w;
    mask.bits[w] = 0;
    mask.bits[w + 1] = 0;
}

// The index of the lowest set bit of a word that has one. A 32-bit target
// has no instruction for a 64-bit word and would call the runtime's helper
// for every stretch; two 32-bit halves are inline.
inline std::int32_t lowestSetBit(std::uint64_t bits) {
    if constexpr (sizeof(void*) < 8) {
        const auto low = static_cast<std::uint32_t>(bits);
        return low != 0 ? std::countr_zero(low) : 32 + std::countr_zero(static_cast<std::uint32_t>(bits >> 32));
    } else {
        return std::countr_zero(bits);
    }
}

// Where the stretches of pairs start and end, in order: the bits where the
// mask changes (the mask's first bit counts as having none before it), so
// a start and then the bit after the stretch, which is its last byte.
// Past the marked bits every bit reads as 0.
struct Edges {
    const PairMask* mask;
    std::int32_t word = -1;
    std::uint64_t pending = 0;

    // The next change, or -1 once the marked words are done.
    inline std::int32_t next() {
        while (pending == 0) {
            if (++word > mask->words) return -1;
            const std::uint64_t here = mask->bits[word];
            pending = here ^ (here << 1 | (word > 0 ? mask->bits[word - 1] >> 63 : 0));
        }
        const std::int32_t at = 64 * word + lowestSetBit(pending);
        pending &= pending - 1;
        return mask->base + at;
    }

    // The next stretch, s to e; false once the marked words are done. Most
    // stretches start and end in one word.
    inline bool nextStretch(std::int32_t& s, std::int32_t& e) {
        if ((pending & (pending - 1)) != 0) {
            const std::int32_t at = mask->base + 64 * word;
            s = at + lowestSetBit(pending);
            pending &= pending - 1;
            e = at + lowestSetBit(pending);
            pending &= pending - 1;
            return true;
        }
        s = next();
        if (s < 0) return false;
        e = next();
        return true;
    }
};

// Packets are written to a stage with room after them: literals are
// copied in blocks of 16 (but for the input's last bytes), and a packet's
// control byte and first data byte are written before it is known whether
// it is there at all.
struct Stage {
    std::uint8_t* o;

    // 127 bytes, which the input holds from `from` on and one more.
    inline void fullLiteral(const std::uint8_t* from) {
        o[0] = kMaxPacket - 2;
        for (std::int32_t k = 0; k < kMaxPacket - 1; k += 16) std::memcpy(o + 1 + k, from + k, 16);
        o += kMaxPacket;
    }

    // `length` (0 or more) bytes as literals; `roomy`: the input holds 16
    // bytes from their end on.
    inline void literals(const std::uint8_t* from, std::int32_t length, bool roomy) {
        while (length >= kMaxPacket - 1) {
            fullLiteral(from);
            from += kMaxPacket - 1;
            length -= kMaxPacket - 1;
        }
        // The rest, perhaps none: then the next packet writes over it.
        o[0] = static_cast<std::uint8_t>(length - 1);
        if (roomy) {
            std::memcpy(o + 1, from, 16);
            for (std::int32_t k = 16; k < length; k += 16) std::memcpy(o + 1 + k, from + k, 16);
        } else {
            std::memcpy(o + 1, from, static_cast<std::size_t>(length));
        }
        o += length != 0 ? 1 + length : 0;
    }

    // Repeats of `length` (1 or more) bytes `value` but a last one of a
    // single byte, which is left out; returns whether it was.
    inline bool repeats(std::uint8_t value, std::int32_t length) {
        while (length >= kMaxPacket) {
            o[0] = static_cast<std::uint8_t>(1 - kMaxPacket);
            o[1] = value;
            o += 2;
            length -= kMaxPacket;
        }
        o[0] = static_cast<std::uint8_t>(1 - length);
        o[1] = value;
        o += length >= 2 ? 2 : 0;
        return length == 1;
    }
};

// The packets from packet start `p` through the stretches of the mask
// marked from there. With `lastMask` the mask reaches the last pair of the
// input; it stops before the literal bytes after the last stretch, which
// the end's rules decide. Otherwise it stops where the mask no longer
// tells how a packet ends, after the literals or repeats of 127 or 128
// bytes that fit before it. Returns the next packet start.
std::int32_t packStretches(const std::uint8_t* in, std::int32_t p, std::int32_t last, bool lastMask,
                           const PairMask& mask, Stage& stage) {
    Edges edges{&mask};
    for (;;) {
        std::int32_t s, e;  // the stretch is the bytes s to e
        if (!edges.nextStretch(s, e)) {
            // Literal bytes up to past the mask: whole literals, while 127
            // bytes or more are left after them (so that none is the last).
            if (!lastMask) {
                while (mask.end - p >= kMaxPacket) {
                    stage.fullLiteral(in + p);
                    p += kMaxPacket - 1;
                }
            }
            return p;
        }
        // Below the end's last 16 bytes the literal before the stretch may
        // be copied in whole blocks.
        const bool roomy = s + 15 <= last;
        if (!lastMask && e >= mask.end) {
            // A stretch that goes on past the mask: whole repeats while
            // the mask shows them.
            stage.literals(in + p, s - p, roomy);
            p = s;
            while (mask.end - p >= kMaxPacket - 1) {
                stage.repeats(in[p], kMaxPacket);
                p += kMaxPacket;
            }
            return p;
        }
        if (s == last - 1 && s != p) return p;  // a pair that ends the input goes into the last literal
        stage.literals(in + p, s - p, roomy);
        p = stage.repeats(in[s], e - s + 1) ? e : e + 1;
    }
}

// The packets of `count` bytes, the pairs marked through SSE2 or not.
std::int32_t packWith(const std::uint8_t* in, std::int32_t count, std::uint8_t* out, bool sse2) {
    const std::int32_t last = count - 1;
    std::int32_t written = 0;
    std::int32_t p = 0;
    PairMask mask;
    std::uint8_t staged[kStageBytes];
    bool lastMask = false;
    while (!lastMask) {
        markPairs(in, p, last, mask, sse2);
        lastMask = mask.end == last;
        Stage stage{staged};
        p = packStretches(in, p, last, lastMask, mask, stage);
        const auto length = static_cast<std::int32_t>(stage.o - staged);
        std::memcpy(out + written, staged, static_cast<std::size_t>(length));
        written += length;
    }
    // The literal bytes after the last stretch: 127 at a time while 130 or
    // more are left, then all of them, but 129 as 128 and 1.
    std::int32_t rest = count - p;
    const auto literal = [&](std::int32_t length) {
        out[written++] = static_cast<std::uint8_t>(length - 1);
        std::memcpy(out + written, in + p, static_cast<std::size_t>(length));
        written += length;
        p += length;
        rest -= length;
    };
    while (rest >= kMaxPacket + 2) literal(kMaxPacket - 1);
    if (rest == kMaxPacket + 1) literal(kMaxPacket);
    if (rest > 0) literal(rest);
    return written;
}

}  // namespace

std::int32_t packByteRun1(const std::uint8_t* in, std::int32_t count, std::uint8_t* out) {
    return packWith(in, count, out, ILBM_SSE2_FORMS && cpuHasSse2());
}

std::int32_t packByteRun1Portable(const std::uint8_t* in, std::int32_t count, std::uint8_t* out) {
    return packWith(in, count, out, false);
}

#if ILBM_SSE2_FORMS
std::int32_t packByteRun1Sse2(const std::uint8_t* in, std::int32_t count, std::uint8_t* out) {
    return packWith(in, count, out, true);
}
#endif

}  // namespace ilbm
