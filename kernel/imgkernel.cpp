// Stand-in imaging kernel over the platform's files and the C heap, so the
// module can run and be tested off its real host. It keeps the contracts the
// module relies on: signed 32-bit positions, -1 for failure, a write of 0
// bytes cutting the file, palettes behind handles.
//
// File I/O is cheap so that it does not hide the module's own costs: each
// handle keeps its position and a read buffer, so the read-ahead and the
// seek back that a packed row costs are served from memory, and the
// platform's position is moved only when a transfer needs it elsewhere.
// A write or cut is copied into the buffers of every handle of the same
// file, so reads always see what was written and a page move's short reads
// and writes keep their buffer. A handle opened with translation (where a
// count of bytes read is not a distance in the file) goes straight to the
// platform, one platform call per service, and so does every handle opened
// under kctlPlainReads, as a kernel without a buffer of its own.
//
// Every service may be called from many threads at once: each open file has
// its own lock (kernel/open_files.h), and the heap's blocks, the palettes
// and the test counts are guarded apart from the files.
#include <atomic>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <map>
#include <vector>

#include "host/kernel_services.h"
#include "kernel/block_set.h"
#include "kernel/file_buffer.h"
#include "kernel/kernel_control.h"
#include "kernel/kernel_files.h"
#include "kernel/kernel_lock.h"
#include "kernel/open_files.h"

namespace {

// Blocks are kept in shards, each with its own lock, as every row of a
// load or save takes a block and gives it back. A block goes into the
// shard of the thread that takes it, so threads do not wait for each
// other's rows (by address, two busy threads would share a shard more
// often than not); one given back by another thread is looked for in the
// other shards.
constexpr std::size_t kBlockShards = 64;

struct alignas(64) BlockShard {
    KernelLock lock;
    BlockSet blocks;
};

// Calls are counted per thread group, each on a cache line of its own: one
// count shared by all threads would make every call wait for the line.
constexpr std::size_t kCountShards = 64;

struct alignas(64) CallCounts {
    std::atomic<std::int32_t> calls[KCTL_SERVICE_COUNT] = {};
};

struct KernelState {
    BlockShard blockShards[kBlockShards];
    KernelLock paletteLock;
    std::map<std::int32_t, std::vector<std::uint32_t>> palettes;  // entries as b,g,r,0 bytes
    std::int32_t nextPalette = 1;
    // Test control, shared by all threads. A pending fault is a count of
    // calls still to come: the call that takes it from 1 to 0 is hit, so
    // exactly one call is the n-th however many threads make them.
    CallCounts counts[kCountShards];
    std::atomic<std::int32_t> faultIn[KCTL_SERVICE_COUNT] = {};
    std::atomic<std::int32_t> failEvery[KCTL_SERVICE_COUNT] = {};
    std::atomic<std::int32_t> failEveryCount[KCTL_SERVICE_COUNT] = {};
    std::atomic<std::int32_t> shortWriteEvery{0};
    std::atomic<std::int32_t> shortWriteEveryCount{0};
    std::atomic<std::int32_t> shortReadIn{0};
    std::atomic<std::int32_t> shortWriteIn{0};
    std::atomic<std::int32_t> writeAnswer{KCTL_ANSWER_WRITTEN};
    std::atomic<std::uint32_t> writeAnswerValue{0};  // the seed's state for random answers
    std::atomic<bool> plainReads{false};              // new handles direct, as a kernel without a buffer
    // Bytes of the blocks handed out and not given back, and the most there
    // were at once since the last kctlResetPeakBytes.
    std::atomic<std::int64_t> liveBytes{0};
    std::atomic<std::int64_t> peakBytes{0};
};


KernelState& kernel() {
    static KernelState state;
    return state;
}

// Each block is preceded by its size, so that giving it back can tell how
// many bytes are returned; the prefix keeps the block 16-byte aligned.
constexpr std::size_t kSizePrefix = 16;

void addLiveBytes(std::int64_t bytes) {
    KernelState& k = kernel();
    const std::int64_t now = k.liveBytes.fetch_add(bytes, std::memory_order_relaxed) + bytes;
    std::int64_t peak = k.peakBytes.load(std::memory_order_relaxed);
    while (now > peak && !k.peakBytes.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
    }
}

#if defined(_WIN32)
// The Windows toolchain emulates thread_local, a call and a lookup at every
// use; the system's number of the thread, at hand in every thread, spreads
// them as well (the numbers go up in steps of 4).
std::size_t threadSlot() { return kernelThreadNumber() >> 2; }
#else
// Threads numbered as they first call, so the first ones never share.
std::size_t threadSlot() {
    static std::atomic<std::size_t> threads{0};
    thread_local const std::size_t slot = threads.fetch_add(1, std::memory_order_relaxed);
    return slot;
}
#endif

CallCounts& countsOfThisThread() { return kernel().counts[threadSlot() % kCountShards]; }

std::size_t ownBlockShard() { return threadSlot() % kBlockShards; }

// Takes the block out of the shard it is in; false when no shard holds it.
bool eraseFromShards(void* block) {
    const std::size_t own = ownBlockShard();
    for (std::size_t i = 0; i < kBlockShards; ++i) {
        BlockShard& shard = kernel().blockShards[(own + i) % kBlockShards];
        KernelLockHeld held(shard.lock);
        if (eraseBlock(shard.blocks, block)) return true;
    }
    return false;
}

// Counts down a pending fault; true for the call it hits. Costs a shared
// write only while a fault is pending.
bool countDown(std::atomic<std::int32_t>& left) {
    std::int32_t now = left.load(std::memory_order_relaxed);
    while (now > 0 && !left.compare_exchange_weak(now, now - 1, std::memory_order_relaxed)) {
    }
    return now == 1;
}

// True for every n-th call while `every` holds n; costs a shared write
// only while it is set.
bool everyNth(const std::atomic<std::int32_t>& every, std::atomic<std::int32_t>& count) {
    const std::int32_t n = every.load(std::memory_order_relaxed);
    return n > 0 && (count.fetch_add(1, std::memory_order_relaxed) + 1) % n == 0;
}

// Counts the call and tells whether an injected fault hits it.
bool faultHits(KctlService service) {
    countsOfThisThread().calls[service].fetch_add(1, std::memory_order_relaxed);
    KernelState& k = kernel();
    const bool periodic = everyNth(k.failEvery[service], k.failEveryCount[service]);
    return countDown(k.faultIn[service]) || periodic;
}

// What a write or cut did to the file, copied into the buffers of the other
// handles of the file. A translated write may have put other bytes, and
// more of them, than it was given: those buffers are dropped.
void shareWithPeers(const HeldFileAndPeers& held, std::int64_t start, const char* bytes, std::int32_t count,
                    bool cut) {
    for (OpenFile* peer : held.peers) {
        if (held.file->direct) {
            peer->buffered = 0;
        } else if (cut) {
            absorbCut(*peer, start);
        } else {
            absorbWrite(*peer, start, bytes, count);
        }
    }
}

// The write itself, with the handle's record and its peers locked.
std::int32_t writeAtHandle(std::int32_t handle, const HeldFileAndPeers& held, const void* buffer,
                           std::int32_t count) {
    OpenFile& f = *held.file;
    if (count < 0) return -1;
    // A direct handle writes at the platform's position; only a cut asks
    // for it.
    if (f.direct && count == 0) f.position = f.filePosition = filePosition(handle);
    if (count == 0) {
        if (f.position < 0 || fileTruncate(handle, f.position) != 0) return -1;
        absorbCut(f, f.position);
        shareWithPeers(held, f.position, nullptr, 0, true);
        return 0;
    }
    if (!f.direct && !syncPosition(handle, f)) return -1;
    const auto* in = static_cast<const char*>(buffer);
    const std::int64_t start = f.position;
    std::int32_t done = 0;
    bool failed = false;
    while (done < count && !failed) {
        const std::int32_t put = fileWriteSome(handle, in + done, count - done);
        if (put < 0) {
            f.filePosition = -1;
            failed = true;
        } else {
            done += put;
            f.position += put;
            f.filePosition += put;
        }
    }
    // The bytes that reached the file, failed write or not.
    absorbWrite(f, start, in, done);
    shareWithPeers(held, start, in, done, false);
    return failed ? -1 : done;
}

// krnWrite as it is done, answering the bytes written.
std::int32_t writeAsAsked(std::int32_t handle, const void* buffer, std::int32_t count) {
    if (faultHits(KCTL_WRITE)) return -1;
    const bool periodic = everyNth(kernel().shortWriteEvery, kernel().shortWriteEveryCount);
    if (countDown(kernel().shortWriteIn) || periodic) {
        count /= 2;
        if (count == 0) return 0;  // not a cut
    }
    const HeldFileAndPeers held(handle);
    if (!held) return -1;
    return writeAtHandle(handle, held, buffer, count);
}

std::uint32_t nextRandomAnswer(std::uint32_t x) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
}

// What krnWrite answers as the test control asks; the write is the same
// whatever the answer.
std::int32_t answerOfWrite(std::int32_t written, std::int32_t count) {
    KernelState& k = kernel();
    const std::uint32_t value = k.writeAnswerValue.load(std::memory_order_relaxed);
    switch (k.writeAnswer.load(std::memory_order_relaxed)) {
        case KCTL_ANSWER_VALUE: return static_cast<std::int32_t>(value);
        case KCTL_ANSWER_COUNT_PLUS: return static_cast<std::int32_t>(static_cast<std::uint32_t>(count) + value);
        case KCTL_ANSWER_RANDOM: {
            std::uint32_t now = value;
            std::uint32_t next = nextRandomAnswer(now);
            while (!k.writeAnswerValue.compare_exchange_weak(now, next, std::memory_order_relaxed)) {
                next = nextRandomAnswer(now);
            }
            return static_cast<std::int32_t>(next);
        }
        default: return written;
    }
}

// krnSeek of a direct handle: one platform call, as a kernel without a
// buffer of its own makes it.
std::int32_t seekDirectly(std::int32_t handle, std::int32_t offset, std::int32_t origin) {
    if (origin == KRN_SEEK_SET && offset < 0) return -1;
    // Positions are signed 32-bit values: a seek to one that cannot be told
    // is refused, and the handle goes back to where it was.
    const std::int64_t before = origin == KRN_SEEK_END ? filePosition(handle) : 0;
    const std::int64_t at = fileSeekFrom(handle, offset, origin);
    if (at < 0) return -1;
    if (at > INT32_MAX) {
        fileSeekTo(handle, origin == KRN_SEEK_CUR ? at - offset : before);
        return -1;
    }
    return static_cast<std::int32_t>(at);
}

std::int32_t keepPalette(std::vector<std::uint32_t> entries) {
    KernelState& k = kernel();
    KernelLockHeld held(k.paletteLock);
    const std::int32_t handle = k.nextPalette++;
    k.palettes[handle] = std::move(entries);
    return handle;
}

}  // namespace

extern "C" {

void* HOST_CALL krnAlloc(std::uint32_t size) {
    if (faultHits(KCTL_ALLOC)) return nullptr;
    const std::size_t bytes = size == 0 ? 1 : size;
    if (bytes > SIZE_MAX - kSizePrefix) return nullptr;
    auto* raw = static_cast<unsigned char*>(std::malloc(bytes + kSizePrefix));
    void* block = raw != nullptr ? raw + kSizePrefix : nullptr;
    if (block != nullptr) {
        std::memcpy(raw, &bytes, sizeof bytes);
        addLiveBytes(static_cast<std::int64_t>(bytes));
        BlockShard& shard = kernel().blockShards[ownBlockShard()];
        KernelLockHeld held(shard.lock);
        insertBlock(shard.blocks, block);
    }
    return block;
}

void HOST_CALL krnFree(void* block) {
    if (block == nullptr) return;
    // A block the kernel did not hand out, or one freed twice, is a fault
    // of the caller that must not pass unnoticed.
    if (!eraseFromShards(block)) std::abort();
    unsigned char* raw = static_cast<unsigned char*>(block) - kSizePrefix;
    std::size_t bytes = 0;
    std::memcpy(&bytes, raw, sizeof bytes);
    addLiveBytes(-static_cast<std::int64_t>(bytes));
    std::free(raw);
}

std::int32_t HOST_CALL krnOpen(const char* name, std::int32_t flags, std::int32_t permission) {
    if (faultHits(KCTL_OPEN) || name == nullptr) return -1;
    const KernelOpenMode mode{(flags & KRN_O_READWRITE) != 0, (flags & KRN_O_CREATE) != 0,
                              (flags & KRN_O_TRUNCATE) != 0, (flags & KRN_O_UNTRANSLATED) != 0,
                              (permission & KRN_PERM_READ) != 0, (permission & KRN_PERM_WRITE) != 0};
    const int fd = fileOpen(name, mode);
    if (fd < 0) return -1;
    // Without its identity a file's other handles could not be kept true
    // to its writes.
    FileIdentity identity{};
    if (!fileIsRegular(fd) || !fileIdentity(fd, identity) || !enterOpenFile(fd, identity, !mode.untranslated || kernel().plainReads.load(std::memory_order_relaxed))) {
        fileClose(fd);
        return -1;
    }
    return fd;
}

std::int32_t HOST_CALL krnClose(std::int32_t handle) {
    if (!leaveOpenFile(handle)) return -1;
    return fileClose(handle);
}

std::int32_t HOST_CALL krnRead(std::int32_t handle, void* buffer, std::int32_t count) {
    // Both count this call, whichever hits it.
    const bool failed = faultHits(KCTL_READ);
    const bool shortRead = countDown(kernel().shortReadIn);
    if (failed) return -1;
    HeldFile f(handle);
    if (!f || count < 0) return -1;
    if (shortRead) count /= 2;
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
    // the buffer moves over it first.
    if (count > 0 && count < kReadBuffer && !bufferHolds(*f.file, count) && !refillFor(handle, *f.file, count)) {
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
            const std::int32_t got = readAtPosition(handle, *f.file, out + done, wanted);
            if (got < 0) return -1;
            if (got == 0) break;
            f->position += got;
            done += got;
            continue;
        }
        if (!refillAt(handle, *f.file, f->position)) return -1;
        if (f->buffered == 0) break;
    }
    return done;
}

std::int32_t HOST_CALL krnWrite(std::int32_t handle, const void* buffer, std::int32_t count) {
    return answerOfWrite(writeAsAsked(handle, buffer, count), count);
}

std::int32_t HOST_CALL krnSeek(std::int32_t handle, std::int32_t offset, std::int32_t origin) {
    if (faultHits(KCTL_SEEK)) return -1;
    HeldFile f(handle);
    if (!f) return -1;
    if (f->direct) return seekDirectly(handle, offset, origin);
    std::int64_t base = 0;
    if (origin == KRN_SEEK_CUR) {
        base = f->position;
    } else if (origin == KRN_SEEK_END) {
        base = fileSize(handle);
    } else if (origin != KRN_SEEK_SET) {
        return -1;
    }
    if (base < 0) return -1;
    const long long target = static_cast<long long>(base) + offset;
    // Positions are signed 32-bit values: one that cannot be told is refused.
    if (target < 0 || target > INT32_MAX) return -1;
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
    return keepPalette(std::move(entries));
}

std::int32_t HOST_CALL krnMakePalette(const void* entries, std::int32_t count) {
    if (count < 0 || (count > 0 && entries == nullptr)) return 0;
    std::vector<std::uint32_t> copy(static_cast<std::size_t>(count));
    if (count > 0) std::memcpy(copy.data(), entries, copy.size() * 4);
    return keepPalette(std::move(copy));
}

std::int32_t HOST_CALL krnGetPaletteEntries(std::int32_t palette, std::int32_t first, std::int32_t count,
                                            void* entries) {
    if (faultHits(KCTL_PALETTE_ENTRIES)) return -1;
    KernelState& k = kernel();
    KernelLockHeld held(k.paletteLock);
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
    for (std::int32_t service = 0; service < KCTL_SERVICE_COUNT; ++service) {
        for (CallCounts& shard : k.counts) shard.calls[service].store(0, std::memory_order_relaxed);
        k.faultIn[service].store(0, std::memory_order_relaxed);
        k.failEvery[service].store(0, std::memory_order_relaxed);
        k.failEveryCount[service].store(0, std::memory_order_relaxed);
    }
    k.shortWriteEvery.store(0, std::memory_order_relaxed);
    k.shortWriteEveryCount.store(0, std::memory_order_relaxed);
    k.shortReadIn.store(0, std::memory_order_relaxed);
    k.shortWriteIn.store(0, std::memory_order_relaxed);
    k.writeAnswer.store(KCTL_ANSWER_WRITTEN, std::memory_order_relaxed);
}

std::int32_t HOST_CALL kctlCalls(std::int32_t service) {
    if (service < 0 || service >= KCTL_SERVICE_COUNT) return -1;
    std::int32_t calls = 0;
    for (CallCounts& shard : kernel().counts) calls += shard.calls[service].load(std::memory_order_relaxed);
    return calls;
}

std::int32_t HOST_CALL kctlCallsOnThisThread(std::int32_t service) {
    if (service < 0 || service >= KCTL_SERVICE_COUNT) return -1;
    return countsOfThisThread().calls[service].load(std::memory_order_relaxed);
}

void HOST_CALL kctlFailNth(std::int32_t service, std::int32_t n) {
    if (service < 0 || service >= KCTL_SERVICE_COUNT) return;
    kernel().faultIn[service].store(std::max(n, 0), std::memory_order_relaxed);
}

void HOST_CALL kctlFailEvery(std::int32_t service, std::int32_t n) {
    if (service < 0 || service >= KCTL_SERVICE_COUNT) return;
    kernel().failEveryCount[service].store(0, std::memory_order_relaxed);
    kernel().failEvery[service].store(std::max(n, 0), std::memory_order_relaxed);
}

void HOST_CALL kctlShortWriteEvery(std::int32_t n) {
    kernel().shortWriteEveryCount.store(0, std::memory_order_relaxed);
    kernel().shortWriteEvery.store(std::max(n, 0), std::memory_order_relaxed);
}

void HOST_CALL kctlShortReadNth(std::int32_t n) { kernel().shortReadIn.store(std::max(n, 0), std::memory_order_relaxed); }

void HOST_CALL kctlShortWriteNth(std::int32_t n) {
    kernel().shortWriteIn.store(std::max(n, 0), std::memory_order_relaxed);
}

void HOST_CALL kctlWriteAnswer(std::int32_t kind, std::int32_t value) {
    KernelState& k = kernel();
    // A random answer's generator must not start at 0, where it stays.
    k.writeAnswerValue.store(kind == KCTL_ANSWER_RANDOM && value == 0 ? 1u : static_cast<std::uint32_t>(value),
                             std::memory_order_relaxed);
    k.writeAnswer.store(kind, std::memory_order_relaxed);
}

void HOST_CALL kctlPlainReads(std::int32_t on) { kernel().plainReads.store(on != 0, std::memory_order_relaxed); }

std::int32_t HOST_CALL kctlLiveBlocks() {
    std::size_t live = 0;
    for (BlockShard& shard : kernel().blockShards) {
        KernelLockHeld held(shard.lock);
        live += shard.blocks.count;
    }
    return static_cast<std::int32_t>(live);
}

std::int64_t HOST_CALL kctlLiveBytes() { return kernel().liveBytes.load(std::memory_order_relaxed); }

std::int64_t HOST_CALL kctlPeakBytes() { return kernel().peakBytes.load(std::memory_order_relaxed); }

void HOST_CALL kctlResetPeakBytes() {
    KernelState& k = kernel();
    k.peakBytes.store(k.liveBytes.load(std::memory_order_relaxed), std::memory_order_relaxed);
}

std::int32_t HOST_CALL kctlOpenHandles() { return openFileCount(); }

std::int32_t HOST_CALL kctlLivePalettes() {
    KernelState& k = kernel();
    KernelLockHeld held(k.paletteLock);
    return static_cast<std::int32_t>(k.palettes.size());
}

std::int32_t HOST_CALL kctlPaletteSize(std::int32_t palette) {
    KernelState& k = kernel();
    KernelLockHeld held(k.paletteLock);
    const auto it = k.palettes.find(palette);
    return it == k.palettes.end() ? -1 : static_cast<std::int32_t>(it->second.size());
}

void HOST_CALL kctlFreePalette(std::int32_t palette) {
    KernelState& k = kernel();
    KernelLockHeld held(k.paletteLock);
    k.palettes.erase(palette);
}

}  // extern "C"
