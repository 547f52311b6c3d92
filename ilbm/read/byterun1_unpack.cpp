#include "ilbm/read/byterun1_unpack.h"

#include <algorithm>
#include <cstring>

#include "core/result_codes.h"
#include "ilbm/bit_transpose.h"
#include "ilbm/checks.h"
#include "ilbm/cpu_features.h"
#include "ilbm/read/body_source.h"

namespace ilbm {

namespace {

// Packets are short and of every length, so copying each exactly costs a
// mispredicted branch or two per packet. Instead every packet is written
// as a window of 32 bytes (more for longer packets, the last 32 ending
// exactly on the packet's end) copied from its literal bytes or from a
// row of its run byte, and the bytes past the packet's end are put right
// by the packets after it. A window may only be written once the packets
// under its tail have been read and checked, so the writes trail the scan
// by kLag packets: each produces at least a byte, so a window kLag packets
// back ends inside what was scanned. What is pending when the scan stops
// is written as windows where they end inside what was scanned, the rest
// exactly; nothing ever lands past the bytes the row has produced, so a
// row that fails later leaves the rest of the destination as it was.
//
// The argument, as the checks at the writes state it: when packet j is
// written, the bytes it writes, [to, to + windowSpan), lie below
// `produced`, the end of what the scan has checked, which is never past
// the row's end. So the bytes past the packet's own end belong to packets
// scanned after it, which are written after it, in scan order, and put
// them right. The bytes a literal's windows read lie inside the bytes
// held; a run's windows read a row of kRunRows.
constexpr std::int32_t kWindow = 32;
constexpr std::uint32_t kLag = 32;
constexpr std::uint32_t kRing = 64;  // a power of two above kLag

// Row v holds 32 bytes of value v: the source of a run's windows.
struct RunRows {
    std::uint8_t row[256][kWindow];
};

constexpr RunRows makeRunRows() {
    RunRows rows{};
    for (unsigned v = 0; v < 256; ++v) {
        for (std::int32_t k = 0; k < kWindow; ++k) rows.row[v][k] = static_cast<std::uint8_t>(v);
    }
    return rows;
}

constexpr RunRows kRunRows = makeRunRows();

struct PendingPacket {
    const std::uint8_t* from;  // the literal's bytes, or the run byte's row
    std::int32_t to;           // where its bytes go in the row
    std::int32_t count;        // bytes produced; negated for a run
};

// Bytes a packet's windows write from its row offset: its count, at least
// one window.
constexpr std::int32_t windowSpan(const PendingPacket& p) {
    const std::int32_t count = p.count > 0 ? p.count : -p.count;
    return count > kWindow ? count : kWindow;
}

// The windows read inside the held bytes (a literal) or inside one row of
// the run table.
inline bool windowSourceHeld(const PendingPacket& p, const std::uint8_t* bytes, std::int32_t count) {
    if (p.count < 0) {
        const std::uint8_t* table = &kRunRows.row[0][0];
        return p.from >= table && p.from + kWindow <= table + sizeof kRunRows.row;
    }
    return p.from >= bytes && p.from + windowSpan(p) <= bytes + count;
}

BITS_INLINE void writeWindows(std::uint8_t* row, const PendingPacket& p) {
    std::uint8_t* to = row + p.to;
    std::memcpy(to, p.from, kWindow);
    if (static_cast<std::uint32_t>(p.count + kWindow) <= 2 * kWindow) return;  // the common short packet
    const std::int32_t step = p.count > 0 ? 1 : 0;
    const std::int32_t count = p.count > 0 ? p.count : -p.count;
    for (std::int32_t at = kWindow; at < count; at += kWindow) {
        const std::int32_t last = std::min(at, count - kWindow);
        std::memcpy(to + last, p.from + last * step, kWindow);
    }
}

BITS_INLINE void copyPacketExactly(std::uint8_t* row, const PendingPacket& p) {
    if (p.count > 0) {
        std::memcpy(row + p.to, p.from, static_cast<std::size_t>(p.count));
    } else {
        std::memset(row + p.to, p.from[0], static_cast<std::size_t>(-p.count));
    }
}

// Decodes packets from `next` while a whole packet of any kind (control
// byte and up to 128 bytes) is surely held below `count` and the row has
// room for it; leaves `next` and `produced` after the last one. Stops
// before a packet that would overflow the row: the caller reports it.
BITS_INLINE void decodeHeldPacketsIn(const std::uint8_t* bytes, std::int32_t count, std::int32_t& nextInOut,
                                     std::uint8_t* destination, std::int32_t& producedInOut, std::int32_t rowLength) {
    // A packet is at most 129 bytes, and a window reads no further than
    // the packet or 32 bytes past its control byte.
    const std::int32_t safeEnd = count - kLongestPacket;
    std::int32_t next = nextInOut, produced = producedInOut;
    PendingPacket pending[kRing];
    std::uint32_t scanned = 0;
    while (next < safeEnd && produced < rowLength) {
        const std::int32_t control = static_cast<std::int8_t>(bytes[next]);
        if (control == -128) {
            ++next;
            continue;
        }
        const bool literal = control >= 0;
        const std::int32_t produces = literal ? control + 1 : 1 - control;
        if (produces > rowLength - produced) break;
        const std::uint8_t* from = literal ? bytes + next + 1 : kRunRows.row[bytes[next + 1]];
        pending[scanned % kRing] = {from, produced, literal ? produces : -produces};
        ++scanned;
        produced += produces;
        next += literal ? produces + 1 : 2;
        if (scanned > kLag) {
            const PendingPacket& due = pending[(scanned - kLag - 1) % kRing];
            ILBM_CHECK(produced <= rowLength);
            ILBM_CHECK(due.to >= producedInOut && due.to + windowSpan(due) <= produced);
            ILBM_CHECK(windowSourceHeld(due, bytes, count));
            writeWindows(destination, due);
        }
    }
    // What is pending when the scan stops: as windows too while they end
    // inside what was scanned (the same argument holds), the last few
    // exactly. Exact writes are calls of the C runtime, which cost more
    // than the windows, dearly so where it is not the compiler's own.
    for (std::uint32_t i = scanned > kLag ? scanned - kLag : 0; i < scanned; ++i) {
        const PendingPacket& due = pending[i % kRing];
        if (due.to + windowSpan(due) <= produced) {
            ILBM_CHECK(due.to >= producedInOut);
            ILBM_CHECK(windowSourceHeld(due, bytes, count));
            writeWindows(destination, due);
            continue;
        }
        ILBM_CHECK(due.to >= producedInOut && due.to + (due.count > 0 ? due.count : -due.count) <= produced);
        copyPacketExactly(destination, due);
    }
    nextInOut = next;
    producedInOut = produced;
}

// The same loop twice: as the build's baseline compiles it, and with SSE2,
// where each 32-byte window is two 16-byte moves instead of eight 4-byte
// ones (on x86-64 the two are alike).
void decodeHeldPacketsPortable(const std::uint8_t* bytes, std::int32_t count, std::int32_t& next,
                               std::uint8_t* destination, std::int32_t& produced, std::int32_t rowLength) {
    decodeHeldPacketsIn(bytes, count, next, destination, produced, rowLength);
}

#if ILBM_SSE2_FORMS
SSE2_ENTRY void decodeHeldPacketsSse2(const std::uint8_t* bytes, std::int32_t count, std::int32_t& next,
                                      std::uint8_t* destination, std::int32_t& produced, std::int32_t rowLength) {
    decodeHeldPacketsIn(bytes, count, next, destination, produced, rowLength);
}
#endif

void decodeHeldPackets(const std::uint8_t* bytes, std::int32_t count, std::int32_t& next, std::uint8_t* destination,
                       std::int32_t& produced, std::int32_t rowLength) {
#if ILBM_SSE2_FORMS
    if (cpuHasSse2()) {
        decodeHeldPacketsSse2(bytes, count, next, destination, produced, rowLength);
        return;
    }
#endif
    decodeHeldPacketsPortable(bytes, count, next, destination, produced, rowLength);
}

}  // namespace

std::int32_t unpackRow(BodySource& in, std::uint8_t* destination, std::int32_t rowLength) {
    // A row starts with at least one byte at hand, even a row of no bytes:
    // data that have ended before a row are not taken for an empty one.
    if (in.next >= in.count) {
        const std::int32_t got = refillBodySource(in);
        if (got < 0) return bodyRefillFailure(got);
        if (got == 0) return FLT_ERR_UNEXPECTED_EOF;
    }
    std::int32_t result = FLT_SUCCESS;
    std::int32_t produced = 0;
    while (produced < rowLength) {
        // The packets surely held, without the checks of what was read.
        decodeHeldPackets(in.bytes, in.count, in.next, destination, produced, rowLength);
        if (produced >= rowLength) break;
        // Near the end of what is held, or a packet that overflows the row:
        // one packet with every check.
        if (in.next >= in.count && (result = requireBodyBytes(in, 1)) != FLT_SUCCESS) break;
        const auto control = static_cast<std::int8_t>(in.bytes[in.next]);
        if (control >= 0) {
            const std::int32_t literal = control + 1;
            if (produced + literal > rowLength) {
                result = FLT_ERR_BAD_FORMAT;
                break;
            }
            if ((result = requireBodyBytes(in, literal + 1)) != FLT_SUCCESS) break;
            std::memcpy(destination + produced, in.bytes + in.next + 1, static_cast<std::size_t>(literal));
            produced += literal;
            in.next += literal + 1;
        } else if (control != -128) {
            const std::int32_t run = 1 - control;
            if (produced + run > rowLength) {
                result = FLT_ERR_BAD_FORMAT;
                break;
            }
            if ((result = requireBodyBytes(in, 2)) != FLT_SUCCESS) break;
            std::memset(destination + produced, in.bytes[in.next + 1], static_cast<std::size_t>(run));
            produced += run;
            in.next += 2;
        } else {
            in.next += 1;
        }
    }
    return result;
}

std::int32_t unpackRowByPlaneRows(BodySource& in, std::uint8_t* destination, std::int32_t planeRowBytes,
                                  std::int32_t planeRows) {
    // Rare rows: one exact packet at a time, every byte checked. A row the
    // data end inside is left 0 after its last byte.
    std::memset(destination, 0, static_cast<std::size_t>(planeRowBytes) * static_cast<std::size_t>(planeRows));
    if (in.next >= in.count) {
        const std::int32_t got = refillBodySource(in);
        if (got < 0) return bodyRefillFailure(got);
        if (got == 0) return FLT_ERR_UNEXPECTED_EOF;
    }
    for (std::int32_t k = 0; k < planeRows; ++k) {
        std::uint8_t* row = destination + static_cast<std::ptrdiff_t>(k) * planeRowBytes;
        std::int32_t produced = 0;
        while (produced < planeRowBytes) {
            std::int32_t result = requireBodyBytes(in, 1);
            if (result != FLT_SUCCESS) return result;
            const auto control = static_cast<std::int8_t>(in.bytes[in.next]);
            if (control == -128) {
                in.next += 1;
                continue;
            }
            const std::int32_t room = planeRowBytes - produced;
            if (control >= 0) {
                const std::int32_t literal = control + 1;
                if ((result = requireBodyBytes(in, literal + 1)) != FLT_SUCCESS) return result;
                const std::int32_t kept = std::min(literal, room);
                std::memcpy(row + produced, in.bytes + in.next + 1, static_cast<std::size_t>(kept));
                produced += kept;
                in.next += literal + 1;
            } else {
                if ((result = requireBodyBytes(in, 2)) != FLT_SUCCESS) return result;
                const std::int32_t kept = std::min(1 - control, room);
                std::memset(row + produced, in.bytes[in.next + 1], static_cast<std::size_t>(kept));
                produced += kept;
                in.next += 2;
            }
        }
    }
    return FLT_SUCCESS;
}

}  // namespace ilbm
