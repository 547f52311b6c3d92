// Stand-in imaging kernel over the platform's files and the C heap, so the
// module can run and be tested off its real host. It keeps the contracts the
// module relies on: signed 32-bit positions, -1 for failure, a write of 0
// bytes cutting the file, palettes behind handles.
//
// File I/O is cheap so that it does not hide the module's own costs: each
// handle keeps its position and a read buffer, so the read-ahead and the
// seek back that a packed row costs are served from memory, and the
// platform's position is moved only when a transfer needs it elsewhere.
// Every write or cut drops what any handle has buffered, so reads always
// see what was written. A handle opened with translation (where a count of
// bytes read is not a distance in the file) goes straight to the platform.
#include <climits>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <map>
#include <unordered_set>
#include <vector>

#include "host/kernel_services.h"
#include "kernel/kernel_control.h"
#include "kernel/kernel_files.h"

namespace {

constexpr std::int32_t kReadBuffer = 256 * 1024;

struct OpenFile {
    bool open = false;
    bool direct = false;              // translated: no buffer, no own position
    std::int64_t position = 0;        // the handle's position
    std::int64_t filePosition = -1;   // the platform's, -1 when not known
    std::int64_t bufferStart = 0;     // file offset of buffer[0]
    std::int32_t buffered = 0;        // valid bytes in buffer; 0 when none
    std::vector<char> buffer;
};

struct KernelState {
    std::unordered_set<void*> blocks;
    std::vector<OpenFile> files;  // indexed by handle (the descriptor)
    std::int32_t openFiles = 0;
    std::map<std::int32_t, std::vector<std::uint32_t>> palettes;  // entries as b,g,r,0 bytes
    std::int32_t nextPalette = 1;
    std::int32_t calls[KCTL_SERVICE_COUNT] = {};
    std::int32_t failAt[KCTL_SERVICE_COUNT] = {};
    std::int32_t shortReadAt = 0;
    std::int32_t shortWriteAt = 0;
    std::int32_t writeAnswer = KCTL_ANSWER_WRITTEN;
    std::uint32_t writeAnswerValue = 0;  // the seed's state for random answers
};

KernelState& kernel() {
    static KernelState state;
    return state;
}

// Counts the call and tells whether an injected fault hits it.
bool faultHits(KctlService service) {
    KernelState& k = kernel();
    const std::int32_t n = ++k.calls[service];
    return k.failAt[service] != 0 && n == k.failAt[service];
}

OpenFile* openFile(std::int32_t handle) {
    std::vector<OpenFile>& files = kernel().files;
    if (handle < 0 || static_cast<std::size_t>(handle) >= files.size()) return nullptr;
    OpenFile& f = files[static_cast<std::size_t>(handle)];
    return f.open ? &f : nullptr;
}

// After a write or a cut no handle may serve old bytes (another handle may
// name the same file).
void dropAllBuffers() {
    for (OpenFile& f : kernel().files) f.buffered = 0;
}

// Puts the platform's position where the handle's is.
bool syncPosition(std::int32_t handle, OpenFile& f) {
    if (f.filePosition == f.position) return true;
    f.filePosition = fileSeekTo(handle, f.position);
    return f.filePosition == f.position;
}

// One platform read at the handle's position: the count, 0 at the end, -1.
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

// Makes the buffer start at the handle's position, keeping the bytes it
// already holds from there on and reading the rest in one platform read.
// A read-ahead that runs past the buffer and then seeks back inside what
// it read is served from memory again, instead of the file being read a
// second time from the seek's target. False when the platform fails.
bool refillFromPosition(std::int32_t handle, OpenFile& f) {
    if (f.buffer.empty()) f.buffer.resize(kReadBuffer);
    std::int32_t kept = 0;
    const std::int64_t bufferEnd = f.bufferStart + f.buffered;
    if (f.position > f.bufferStart && f.position < bufferEnd) {
        kept = static_cast<std::int32_t>(bufferEnd - f.position);
        std::memmove(f.buffer.data(), f.buffer.data() + (f.position - f.bufferStart), static_cast<std::size_t>(kept));
    } else if (f.position == f.bufferStart) {
        kept = f.buffered;
    }
    f.bufferStart = f.position;
    f.buffered = kept;
    const std::int64_t readFrom = f.position + kept;
    if (f.filePosition != readFrom) {
        f.filePosition = fileSeekTo(handle, readFrom);
        if (f.filePosition != readFrom) return false;
    }
    const std::int32_t got = fileReadSome(handle, f.buffer.data() + kept, kReadBuffer - kept);
    if (got < 0) {
        f.filePosition = -1;
        return false;
    }
    f.filePosition += got;
    f.buffered += got;
    return true;
}

}  // namespace

extern "C" {

void* HOST_CALL krnAlloc(std::uint32_t size) {
    if (faultHits(KCTL_ALLOC)) return nullptr;
    void* block = std::malloc(size == 0 ? 1 : size);
    if (block != nullptr) kernel().blocks.insert(block);
    return block;
}

void HOST_CALL krnFree(void* block) {
    if (block == nullptr) return;
    // A block the kernel did not hand out, or one freed twice, is a fault
    // of the caller that must not pass unnoticed.
    if (kernel().blocks.erase(block) == 0) std::abort();
    std::free(block);
}

std::int32_t HOST_CALL krnOpen(const char* name, std::int32_t flags, std::int32_t permission) {
    if (faultHits(KCTL_OPEN) || name == nullptr) return -1;
    const KernelOpenMode mode{(flags & KRN_O_READWRITE) != 0, (flags & KRN_O_CREATE) != 0,
                              (flags & KRN_O_TRUNCATE) != 0, (flags & KRN_O_UNTRANSLATED) != 0,
                              (permission & KRN_PERM_READ) != 0, (permission & KRN_PERM_WRITE) != 0};
    const int fd = fileOpen(name, mode);
    if (fd < 0) return -1;
    if (!fileIsRegular(fd)) {
        fileClose(fd);
        return -1;
    }
    KernelState& k = kernel();
    if (static_cast<std::size_t>(fd) >= k.files.size()) k.files.resize(static_cast<std::size_t>(fd) + 1);
    OpenFile& f = k.files[static_cast<std::size_t>(fd)];
    f.open = true;
    f.direct = !mode.untranslated;
    f.position = 0;
    f.filePosition = 0;
    f.buffered = 0;
    ++k.openFiles;
    return fd;
}

std::int32_t HOST_CALL krnClose(std::int32_t handle) {
    OpenFile* f = openFile(handle);
    if (f == nullptr) return -1;
    f->open = false;
    f->buffered = 0;
    std::vector<char>().swap(f->buffer);
    --kernel().openFiles;
    return fileClose(handle);
}

std::int32_t HOST_CALL krnRead(std::int32_t handle, void* buffer, std::int32_t count) {
    OpenFile* f = nullptr;
    if (faultHits(KCTL_READ) || (f = openFile(handle)) == nullptr || count < 0) return -1;
    KernelState& k = kernel();
    if (k.shortReadAt != 0 && k.calls[KCTL_READ] == k.shortReadAt) count /= 2;
    auto* out = static_cast<char*>(buffer);
    std::int32_t done = 0;
    if (f->direct) {
        while (done < count) {
            const std::int32_t got = fileReadSome(handle, out + done, count - done);
            if (got < 0) return -1;
            if (got == 0) break;
            done += got;
        }
        return done;
    }
    // A request the buffer does not hold whole, yet small enough to buffer:
    // the buffer moves to its start first.
    if (count > 0 && count < kReadBuffer &&
        !(f->position >= f->bufferStart && f->position + count <= f->bufferStart + f->buffered) &&
        !refillFromPosition(handle, *f)) {
        return -1;
    }
    while (done < count) {
        const std::int64_t bufferEnd = f->bufferStart + f->buffered;
        if (f->position >= f->bufferStart && f->position < bufferEnd) {
            const auto n = static_cast<std::int32_t>(std::min<std::int64_t>(bufferEnd - f->position, count - done));
            std::memcpy(out + done, f->buffer.data() + (f->position - f->bufferStart), static_cast<std::size_t>(n));
            f->position += n;
            done += n;
            continue;
        }
        const std::int32_t wanted = count - done;
        if (wanted >= kReadBuffer) {  // too big to be worth buffering
            const std::int32_t got = readAtPosition(handle, *f, out + done, wanted);
            if (got < 0) return -1;
            if (got == 0) break;
            f->position += got;
            done += got;
            continue;
        }
        if (f->buffer.empty()) f->buffer.resize(kReadBuffer);
        f->buffered = 0;
        f->bufferStart = f->position;
        const std::int32_t got = readAtPosition(handle, *f, f->buffer.data(), kReadBuffer);
        if (got < 0) return -1;
        if (got == 0) break;
        f->buffered = got;
    }
    return done;
}

// krnWrite as it is done, answering the bytes written.
static std::int32_t writeAsAsked(std::int32_t handle, const void* buffer, std::int32_t count) {
    OpenFile* f = nullptr;
    if (faultHits(KCTL_WRITE) || (f = openFile(handle)) == nullptr || count < 0) return -1;
    if (kernel().shortWriteAt != 0 && kernel().calls[KCTL_WRITE] == kernel().shortWriteAt) {
        count /= 2;
        if (count == 0) return 0;  // not a cut
    }
    dropAllBuffers();
    if (f->direct) f->position = f->filePosition = filePosition(handle);
    if (count == 0) return f->position >= 0 && fileTruncate(handle, f->position) == 0 ? 0 : -1;
    if (!syncPosition(handle, *f)) return -1;
    const auto* in = static_cast<const char*>(buffer);
    std::int32_t done = 0;
    while (done < count) {
        const std::int32_t put = fileWriteSome(handle, in + done, count - done);
        if (put < 0) {
            f->filePosition = -1;
            return -1;
        }
        done += put;
        f->position += put;
        f->filePosition += put;
    }
    return done;
}

std::int32_t HOST_CALL krnWrite(std::int32_t handle, const void* buffer, std::int32_t count) {
    const std::int32_t written = writeAsAsked(handle, buffer, count);
    KernelState& k = kernel();
    switch (k.writeAnswer) {
        case KCTL_ANSWER_VALUE: return static_cast<std::int32_t>(k.writeAnswerValue);
        case KCTL_ANSWER_COUNT_PLUS: return static_cast<std::int32_t>(static_cast<std::uint32_t>(count) + k.writeAnswerValue);
        case KCTL_ANSWER_RANDOM:
            k.writeAnswerValue ^= k.writeAnswerValue << 13;
            k.writeAnswerValue ^= k.writeAnswerValue >> 17;
            k.writeAnswerValue ^= k.writeAnswerValue << 5;
            return static_cast<std::int32_t>(k.writeAnswerValue);
        default: return written;
    }
}

std::int32_t HOST_CALL krnSeek(std::int32_t handle, std::int32_t offset, std::int32_t origin) {
    OpenFile* f = nullptr;
    if (faultHits(KCTL_SEEK) || (f = openFile(handle)) == nullptr) return -1;
    std::int64_t base = 0;
    if (origin == KRN_SEEK_CUR) {
        base = f->direct ? filePosition(handle) : f->position;
    } else if (origin == KRN_SEEK_END) {
        base = fileSize(handle);
    } else if (origin != KRN_SEEK_SET) {
        return -1;
    }
    if (base < 0) return -1;
    const long long target = static_cast<long long>(base) + offset;
    // Positions are signed 32-bit values: one that cannot be told is refused.
    if (target < 0 || target > INT32_MAX) return -1;
    if (f->direct && fileSeekTo(handle, target) < 0) return -1;
    f->position = target;
    return static_cast<std::int32_t>(target);
}

std::int32_t HOST_CALL krnMakeGrayPalette(std::int32_t bits) {
    if (bits < 0 || bits > 8) return 0;
    const std::uint32_t count = 1u << bits;
    std::vector<std::uint32_t> entries(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint32_t level = count == 1 ? 0 : i * 255 / (count - 1);
        std::uint8_t quad[4] = {static_cast<std::uint8_t>(level), static_cast<std::uint8_t>(level),
                                static_cast<std::uint8_t>(level), 0};
        std::memcpy(&entries[i], quad, 4);
    }
    KernelState& k = kernel();
    const std::int32_t handle = k.nextPalette++;
    k.palettes[handle] = std::move(entries);
    return handle;
}

std::int32_t HOST_CALL krnMakePalette(const void* entries, std::int32_t count) {
    if (count < 0 || (count > 0 && entries == nullptr)) return 0;
    std::vector<std::uint32_t> copy(static_cast<std::size_t>(count));
    if (count > 0) std::memcpy(copy.data(), entries, copy.size() * 4);
    KernelState& k = kernel();
    const std::int32_t handle = k.nextPalette++;
    k.palettes[handle] = std::move(copy);
    return handle;
}

std::int32_t HOST_CALL krnGetPaletteEntries(std::int32_t palette, std::int32_t first, std::int32_t count,
                                            void* entries) {
    KernelState& k = kernel();
    const auto it = k.palettes.find(palette);
    if (it == k.palettes.end() || first < 0 || count < 0) return -1;
    auto* out = static_cast<std::uint8_t*>(entries);
    for (std::int32_t i = 0; i < count; ++i) {
        const auto index = static_cast<std::size_t>(first) + static_cast<std::size_t>(i);
        const std::uint32_t quad = index < it->second.size() ? it->second[index] : 0;
        std::memcpy(out + 4 * static_cast<std::size_t>(i), &quad, 4);
    }
    return count;
}

// Orientation 0 keeps the top row first, 1 the bottom row first; moving
// between them reverses the stored rows in place.
std::int32_t HOST_CALL krnSetOrientation(std::int32_t, BitmapDescriptor* bitmap, std::int32_t orientation) {
    if (bitmap == nullptr) return -1;
    const auto known = [](std::int32_t code) {
        return code == ORIENTATION_TOP_DOWN || code == ORIENTATION_BOTTOM_UP;
    };
    if (!known(orientation) || !known(bitmap->orientation)) return -1;
    if (bitmap->orientation != orientation && bitmap->kernelPixels != nullptr && bitmap->height > 1) {
        const auto stride = static_cast<std::size_t>(bitmap->kernelStride);
        std::vector<std::uint8_t> spare(stride);
        std::uint8_t* top = bitmap->kernelPixels;
        std::uint8_t* bottom = bitmap->kernelPixels + stride * static_cast<std::size_t>(bitmap->height - 1);
        while (top < bottom) {
            std::memcpy(spare.data(), top, stride);
            std::memcpy(top, bottom, stride);
            std::memcpy(bottom, spare.data(), stride);
            top += stride;
            bottom -= stride;
        }
    }
    bitmap->orientation = orientation;
    return 1;
}

void HOST_CALL kctlReset() {
    KernelState& k = kernel();
    std::memset(k.calls, 0, sizeof k.calls);
    std::memset(k.failAt, 0, sizeof k.failAt);
    k.shortReadAt = 0;
    k.shortWriteAt = 0;
    k.writeAnswer = KCTL_ANSWER_WRITTEN;
}

std::int32_t HOST_CALL kctlCalls(std::int32_t service) {
    if (service < 0 || service >= KCTL_SERVICE_COUNT) return -1;
    return kernel().calls[service];
}

void HOST_CALL kctlFailNth(std::int32_t service, std::int32_t n) {
    if (service < 0 || service >= KCTL_SERVICE_COUNT) return;
    KernelState& k = kernel();
    k.failAt[service] = n == 0 ? 0 : k.calls[service] + n;
}

void HOST_CALL kctlShortReadNth(std::int32_t n) {
    KernelState& k = kernel();
    k.shortReadAt = n == 0 ? 0 : k.calls[KCTL_READ] + n;
}

void HOST_CALL kctlShortWriteNth(std::int32_t n) {
    KernelState& k = kernel();
    k.shortWriteAt = n == 0 ? 0 : k.calls[KCTL_WRITE] + n;
}

void HOST_CALL kctlWriteAnswer(std::int32_t kind, std::int32_t value) {
    KernelState& k = kernel();
    k.writeAnswer = kind;
    // A random answer's generator must not start at 0, where it stays.
    k.writeAnswerValue = kind == KCTL_ANSWER_RANDOM && value == 0 ? 1u : static_cast<std::uint32_t>(value);
}

std::int32_t HOST_CALL kctlLiveBlocks() { return static_cast<std::int32_t>(kernel().blocks.size()); }
std::int32_t HOST_CALL kctlOpenHandles() { return kernel().openFiles; }
std::int32_t HOST_CALL kctlLivePalettes() { return static_cast<std::int32_t>(kernel().palettes.size()); }

std::int32_t HOST_CALL kctlPaletteSize(std::int32_t palette) {
    const auto it = kernel().palettes.find(palette);
    return it == kernel().palettes.end() ? -1 : static_cast<std::int32_t>(it->second.size());
}

void HOST_CALL kctlFreePalette(std::int32_t palette) { kernel().palettes.erase(palette); }

}  // extern "C"
