#include "kernel/file_buffer.h"

#include <algorithm>
#include <cstring>

namespace {

bool seekPlatform(std::int32_t handle, OpenFile& f, std::int64_t offset) {
    if (f.filePosition == offset) return true;
    f.filePosition = fileSeekTo(handle, offset);
    return f.filePosition == offset;
}

// Reads count bytes at offset, fewer only at the end of the file; -1 when
// the platform fails.
std::int32_t readFully(std::int32_t handle, OpenFile& f, std::int64_t offset, char* out, std::int32_t count) {
    if (!seekPlatform(handle, f, offset)) return -1;
    std::int32_t done = 0;
    while (done < count) {
        const std::int32_t got = fileReadSome(handle, out + done, count - done);
        if (got < 0) {
            f.filePosition = -1;
            return -1;
        }
        if (got == 0) break;
        f.filePosition += got;
        done += got;
    }
    return done;
}

}  // namespace

bool bufferHolds(const OpenFile& f, std::int32_t count) {
    return f.position >= f.bufferStart && f.position + count <= f.bufferStart + f.buffered;
}

// A read that ends inside the window, or right at its start, while starting
// before it walks the file backwards (as a move to higher offsets does): the
// new window then ends with the read, so the next pieces below it are in
// memory too. Any other read starts the window.
bool refillFor(std::int32_t handle, OpenFile& f, std::int32_t count) {
    const std::int64_t end = f.position + count;
    const bool backwards = f.buffered > 0 && f.position < f.bufferStart && end >= f.bufferStart;
    return refillAt(handle, f, backwards ? std::max<std::int64_t>(0, end - kReadBuffer) : f.position);
}

// The bytes of the old window that fall into the new one stay, and only the
// rest is read: a read-ahead that seeks back inside what it read, and a
// backward walk, each read every byte of the file once.
bool refillAt(std::int32_t handle, OpenFile& f, std::int64_t windowStart) {
    if (f.buffer.empty()) f.buffer.resize(kReadBuffer);
    char* window = f.buffer.data();
    const std::int64_t oldStart = f.bufferStart;
    const std::int64_t oldEnd = oldStart + f.buffered;
    const std::int64_t windowEnd = windowStart + kReadBuffer;
    if (f.buffered > 0 && windowStart >= oldStart && windowStart < oldEnd) {
        // Keeps the old window's tail as the new one's head; reads after it.
        const auto kept = static_cast<std::int32_t>(oldEnd - windowStart);
        std::memmove(window, window + (windowStart - oldStart), static_cast<std::size_t>(kept));
        f.bufferStart = windowStart;
        f.buffered = kept;
        if (!seekPlatform(handle, f, oldEnd)) return false;
        const std::int32_t got = fileReadSome(handle, window + kept, kReadBuffer - kept);
        if (got < 0) {
            f.filePosition = -1;
            return false;
        }
        f.filePosition += got;
        f.buffered += got;
        return true;
    }
    if (f.buffered > 0 && windowStart < oldStart && oldStart < windowEnd) {
        // Keeps the old window's head as the new one's tail; reads before it.
        const auto below = static_cast<std::int32_t>(oldStart - windowStart);
        const auto kept = static_cast<std::int32_t>(std::min(oldEnd, windowEnd) - oldStart);
        std::memmove(window + below, window, static_cast<std::size_t>(kept));
        f.bufferStart = windowStart;
        f.buffered = 0;
        const std::int32_t got = readFully(handle, f, windowStart, window, below);
        if (got < 0) return false;
        // The bytes below can only be missing when the file has shrunk
        // behind the kernel's back; then only what was read is known.
        f.buffered = got == below ? below + kept : got;
        return true;
    }
    f.bufferStart = windowStart;
    f.buffered = 0;
    if (!seekPlatform(handle, f, windowStart)) return false;
    const std::int32_t got = fileReadSome(handle, window, kReadBuffer);
    if (got < 0) {
        f.filePosition = -1;
        return false;
    }
    f.filePosition += got;
    f.buffered = got;
    return true;
}

void absorbWrite(OpenFile& f, std::int64_t start, const char* bytes, std::int32_t count) {
    const std::int64_t from = std::max(start, f.bufferStart);
    const std::int64_t to = std::min(start + count, f.bufferStart + f.buffered);
    if (from < to) {
        std::memcpy(f.buffer.data() + (from - f.bufferStart), bytes + (from - start),
                    static_cast<std::size_t>(to - from));
    }
}

void absorbCut(OpenFile& f, std::int64_t size) {
    if (f.bufferStart + f.buffered > size) {
        f.buffered = static_cast<std::int32_t>(std::max<std::int64_t>(0, size - f.bufferStart));
    }
}

bool syncPosition(std::int32_t handle, OpenFile& f) { return seekPlatform(handle, f, f.position); }

std::int32_t readAtPosition(std::int32_t handle, OpenFile& f, char* out, std::int32_t count) {
    if (!syncPosition(handle, f)) return -1;
    const std::int32_t got = fileReadSome(handle, out, count);
    if (got < 0) {
        f.filePosition = -1;
        return -1;
    }
    f.filePosition += got;
    return got;
}
