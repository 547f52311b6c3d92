#include "ilbm/read/body_source.h"

#include <algorithm>
#include <cstring>

#include "core/result_codes.h"
#include "host/kernel_services.h"
#include "ilbm/checks.h"

namespace ilbm {

namespace {

// The kernel's position: where the last read ended.
std::int32_t readPosition(const BodySource& source) { return source.heldFrom + source.count; }

// One read of at most `room` bytes into `to`, never past the data's end.
std::int32_t readSome(BodySource& source, std::uint8_t* to, std::int32_t room) {
    const std::int32_t want = std::min(room, source.end - readPosition(source));
    if (want <= 0) return 0;
    if (source.seeks != 0 && krnSeek(source.file, readPosition(source), KRN_SEEK_SET) != readPosition(source)) {
        return kBodySeekFailed;
    }
    const std::int32_t got = krnRead(source.file, to, want);
    // A kernel that claims more than it was asked for has not put it here.
    if (got > want) return -1;
    return got;
}

}  // namespace

std::int32_t openBodySource(BodySource& source, std::int32_t file, std::int32_t start, std::int32_t end) {
    return openBodySourceSized(source, file, start, end, kBodySourceBytes);
}

std::int32_t openBodySourceSized(BodySource& source, std::int32_t file, std::int32_t start, std::int32_t end,
                                 std::int32_t capacity) {
    const std::int32_t length = std::max(end - start, 1);
    capacity = std::min(std::max(capacity, kLongestPacket), length);
    auto* bytes = static_cast<std::uint8_t*>(krnAlloc(static_cast<std::uint32_t>(capacity)));
    if (bytes == nullptr) return FLT_ERR_NO_MEMORY;
    source = BodySource{file, bytes, capacity, 0, 0, start, end, 0};
    return FLT_SUCCESS;
}

void openSeekingBodySource(BodySource& source, std::int32_t file, std::int32_t start, std::int32_t end,
                           std::uint8_t* bytes, std::int32_t capacity) {
    source = BodySource{file, bytes, capacity, 0, 0, start, end, 1};
}

std::int32_t bodyRefillFailure(std::int32_t got) {
    return got == kBodySeekFailed ? FLT_ERR_FILE_SEEK : FLT_ERR_FILE_READ;
}

void closeBodySource(BodySource& source) {
    if (source.bytes != nullptr) krnFree(source.bytes);
    source.bytes = nullptr;
    source.count = source.next = 0;
}

std::int32_t refillBodySource(BodySource& source) {
    if (source.next > 0) {
        const std::int32_t kept = source.count - source.next;
        std::memmove(source.bytes, source.bytes + source.next, static_cast<std::size_t>(kept));
        source.heldFrom += source.next;
        source.count = kept;
        source.next = 0;
    }
    // Callers ask for at most a packet, far less than a block, or the
    // block already holds the rest of the data.
    ILBM_CHECK(source.count < source.capacity || readPosition(source) >= source.end);
    const std::int32_t got = readSome(source, source.bytes + source.count, source.capacity - source.count);
    if (got > 0) source.count += got;
    return got;
}

std::int32_t requireBodyBytes(BodySource& source, std::int32_t needed) {
    while (source.count - source.next < needed) {
        const std::int32_t got = refillBodySource(source);
        if (got < 0) return bodyRefillFailure(got);
        if (got == 0) return FLT_ERR_CORRUPT_DATA;
    }
    return FLT_SUCCESS;
}

std::int32_t takeBodyBytes(BodySource& source, std::uint8_t* destination, std::int32_t length) {
    std::int32_t done = 0;
    while (true) {
        const std::int32_t take = std::min(source.count - source.next, length - done);
        std::memcpy(destination + done, source.bytes + source.next, static_cast<std::size_t>(take));
        source.next += take;
        done += take;
        if (done == length) return FLT_SUCCESS;
        // Everything held is used. A rest of a block or more goes straight
        // to the row, without a copy through the block.
        std::int32_t got;
        if (length - done >= source.capacity) {
            got = readSome(source, destination + done, length - done);
            if (got > 0) {
                source.heldFrom += source.count + got;
                source.count = source.next = 0;
                done += got;
            }
        } else {
            got = refillBodySource(source);
        }
        if (got < 0) return bodyRefillFailure(got);
        if (got == 0) return FLT_ERR_FILE_READ;
    }
}

std::int32_t rewindBodySource(BodySource& source, std::int32_t position) {
    if (position >= source.heldFrom && position <= readPosition(source)) {
        source.next = position - source.heldFrom;
        return FLT_SUCCESS;
    }
    // The bytes from there were moved out by a refill: read them again. A
    // source that seeks before each read needs no seek of its own.
    if (source.seeks == 0 && krnSeek(source.file, position, KRN_SEEK_SET) != position) return FLT_ERR_FILE_SEEK;
    source.heldFrom = position;
    source.count = source.next = 0;
    return FLT_SUCCESS;
}

}  // namespace ilbm
