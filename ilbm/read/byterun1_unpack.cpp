#include "ilbm/read/byterun1_unpack.h"

#include <algorithm>
#include <cstring>

#include "frame/result_codes.h"
#include "host/kernel_services.h"

namespace {

// The bytes read ahead of the decoder. When a packet reaches past them the
// unused tail moves to the front and the rest is read again, so a row is
// decoded whatever its packed length.
struct ReadAhead {
    std::int32_t file;
    std::uint8_t* bytes;
    std::int32_t capacity;
    std::int32_t count;  // bytes held
    std::int32_t next;   // index of the next unconsumed byte

    // Returns the kernel's count: above 0 when more bytes arrived.
    std::int32_t refill() {
        const std::int32_t kept = count - next;
        std::memmove(bytes, bytes + next, static_cast<std::size_t>(kept));
        count = kept;
        next = 0;
        const std::int32_t got = krnRead(file, bytes + count, capacity - count);
        if (got > 0) count += got;
        return got;
    }

    // Makes `needed` bytes from `next` available, or says why not.
    std::int32_t require(std::int32_t needed) {
        while (count - next < needed) {
            const std::int32_t got = refill();
            if (got < 0) return FLT_ERR_FILE_READ;
            if (got == 0) return FLT_ERR_CORRUPT_DATA;
        }
        return FLT_SUCCESS;
    }
};

// Packets are short (1 to 128 bytes, mostly a few): word-sized moves, never
// past the packet's end, beat a general block copy's start-up cost.
inline void copyPacket(std::uint8_t* to, const std::uint8_t* from, std::int32_t count) {
    for (; count >= 8; count -= 8, to += 8, from += 8) std::memcpy(to, from, 8);
    for (; count > 0; --count) *to++ = *from++;
}

inline void fillPacket(std::uint8_t* to, std::uint8_t value, std::int32_t count) {
    std::uint8_t word[8];
    std::memset(word, value, 8);
    for (; count >= 8; count -= 8, to += 8) std::memcpy(to, word, 8);
    for (; count > 0; --count) *to++ = value;
}

}  // namespace

std::int32_t unpackRow(const FilterContext& context, std::int32_t file, std::uint8_t* destination,
                       std::int32_t rowLength) {
    // Twice the colour planes plus 5 holds the longest stream the packing
    // produces for all but masked rows of one plane or none; twice the whole
    // row covers those too, and anything longer is refilled.
    const std::int64_t planeBased = 2LL * context.bitsPerPixel * context.planeRowBytes + 5;
    const std::int64_t rowBased = 2LL * std::max(rowLength, 0) + 5;
    const auto capacity = static_cast<std::int32_t>(std::max(planeBased, rowBased));
    ReadAhead in{file, static_cast<std::uint8_t*>(krnAlloc(static_cast<std::uint32_t>(capacity))), capacity, 0, 0};
    if (in.bytes == nullptr) return FLT_ERR_NO_WORK_MEMORY;

    std::int32_t result = FLT_SUCCESS;
    const std::int32_t first = krnRead(file, in.bytes, capacity);
    if (first < 0) {
        result = FLT_ERR_FILE_READ;
    } else if (first == 0) {
        result = FLT_ERR_UNEXPECTED_EOF;
    } else {
        in.count = first;
        std::int32_t produced = 0;
        while (produced < rowLength) {
            // While a whole packet of any kind is surely held (control byte
            // and up to 128 bytes), skip the checks of what was read. Kept in
            // locals: the destination's bytes may alias anything.
            {
                const std::uint8_t* bytes = in.bytes;
                std::int32_t next = in.next;
                const std::int32_t safeEnd = in.count - 129;
                while (next < safeEnd && produced < rowLength) {
                    const auto control = static_cast<std::int8_t>(bytes[next]);
                    if (control >= 0) {
                        const std::int32_t literal = control + 1;
                        if (produced + literal > rowLength) break;
                        copyPacket(destination + produced, bytes + next + 1, literal);
                        produced += literal;
                        next += literal + 1;
                    } else if (control != -128) {
                        const std::int32_t run = 1 - control;
                        if (produced + run > rowLength) break;
                        fillPacket(destination + produced, bytes[next + 1], run);
                        produced += run;
                        next += 2;
                    } else {
                        next += 1;
                    }
                }
                in.next = next;
            }
            if (produced >= rowLength) break;
            // Near the end of what was read, or a packet that overflows the
            // row: one packet with every check.
            if (in.next >= in.count && (result = in.require(1)) != FLT_SUCCESS) break;
            const auto control = static_cast<std::int8_t>(in.bytes[in.next]);
            if (control >= 0) {
                const std::int32_t literal = control + 1;
                if (produced + literal > rowLength) {
                    result = FLT_ERR_BAD_FORMAT;
                    break;
                }
                if ((result = in.require(literal + 1)) != FLT_SUCCESS) break;
                std::memcpy(destination + produced, in.bytes + in.next + 1, static_cast<std::size_t>(literal));
                produced += literal;
                in.next += literal + 1;
            } else if (control != -128) {
                const std::int32_t run = 1 - control;
                if (produced + run > rowLength) {
                    result = FLT_ERR_BAD_FORMAT;
                    break;
                }
                if ((result = in.require(2)) != FLT_SUCCESS) break;
                std::memset(destination + produced, in.bytes[in.next + 1], static_cast<std::size_t>(run));
                produced += run;
                in.next += 2;
            } else {
                in.next += 1;
            }
        }
    }
    // Give back what the row did not use: the position lands on the next
    // row's control byte, a refused packet's control byte, or after the
    // last byte when the file ran out.
    // Should the kernel fail to give the bytes back, the next row would be
    // decoded from the wrong place.
    if (in.count > 0 && in.next != in.count && krnSeek(file, in.next - in.count, KRN_SEEK_CUR) == -1 &&
        result == FLT_SUCCESS) {
        result = FLT_ERR_FILE_READ;
    }
    krnFree(in.bytes);
    return result;
}
