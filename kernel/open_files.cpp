#include "kernel/open_files.h"

#include <algorithm>

namespace {

constexpr std::int32_t kChunkSlots = 64;
constexpr std::int32_t kChunks = 1024;  // handles 0 to 65535

struct Chunk {
    OpenFile slots[kChunkSlots];
};

// The chunk pointers, read by every call, on cache lines of their own: the
// lock and the counts beside them, written by every open and close, would
// make each call of every thread wait for the line.
struct FileTable {
    alignas(64) std::atomic<Chunk*> chunks[kChunks] = {};
    alignas(64) KernelLock lock;  // entering and leaving files, the count, making chunks
    std::int32_t chunksInUse = 0;  // chunks[0] to [chunksInUse - 1] may be made
    std::int32_t openCount = 0;
};

// Chunks live as long as the process, so a record found without the
// table's lock can never go away under its finder.
FileTable& table() {
    static FileTable files;
    return files;
}

OpenFile* slotOf(std::int32_t handle) {
    if (handle < 0 || handle >= kChunks * kChunkSlots) return nullptr;
    Chunk* chunk = table().chunks[handle / kChunkSlots].load(std::memory_order_acquire);
    return chunk == nullptr ? nullptr : &chunk->slots[handle % kChunkSlots];
}

// Calls visit on every open record of the file but self; under the
// table's lock.
template <typename Visit>
void forEachPeer(const OpenFile* self, const FileIdentity& identity, Visit visit) {
    FileTable& files = table();
    for (std::int32_t at = 0; at < files.chunksInUse; ++at) {
        Chunk* chunk = files.chunks[at].load(std::memory_order_relaxed);
        if (chunk == nullptr) continue;
        for (OpenFile& slot : chunk->slots) {
            if (&slot != self && slot.open && slot.identity == identity) visit(slot);
        }
    }
}

}  // namespace

HeldFile::HeldFile(std::int32_t handle) : file(slotOf(handle)) {
    if (file == nullptr) return;
    lockKernelLock(file->lock);
    if (!file->open) {
        unlockKernelLock(file->lock);
        file = nullptr;
    }
}

HeldFile::~HeldFile() {
    if (file != nullptr) unlockKernelLock(file->lock);
}

bool enterOpenFile(int fd, const FileIdentity& identity, bool direct) {
    if (fd < 0 || fd >= kChunks * kChunkSlots) return false;
    FileTable& files = table();
    KernelLockHeld tableHeld(files.lock);
    std::atomic<Chunk*>& entry = files.chunks[fd / kChunkSlots];
    if (entry.load(std::memory_order_relaxed) == nullptr) entry.store(new Chunk, std::memory_order_release);
    files.chunksInUse = std::max(files.chunksInUse, fd / kChunkSlots + 1);
    OpenFile& f = *slotOf(fd);
    std::int32_t peers = 0;
    forEachPeer(&f, identity, [&peers](OpenFile& peer) {
        peer.peers.fetch_add(1, std::memory_order_relaxed);
        ++peers;
    });
    KernelLockHeld held(f.lock);
    f.open = true;
    f.identity = identity;
    f.peers.store(peers, std::memory_order_relaxed);
    f.direct = direct;
    f.position = 0;
    f.filePosition = 0;
    f.bufferStart = 0;
    f.buffered = 0;
    ++files.openCount;
    return true;
}

bool leaveOpenFile(std::int32_t handle) {
    OpenFile* f = slotOf(handle);
    if (f == nullptr) return false;
    FileTable& files = table();
    KernelLockHeld tableHeld(files.lock);
    KernelLockHeld held(f->lock);
    if (!f->open) return false;
    f->open = false;
    // The buffer's memory stays for the next file of this handle number:
    // making and zeroing it again for every open would cost each small
    // load more than its reads do.
    f->buffered = 0;
    forEachPeer(f, f->identity,
                [](OpenFile& peer) { peer.peers.fetch_sub(1, std::memory_order_relaxed); });
    --files.openCount;
    return true;
}

std::int32_t openFileCount() {
    KernelLockHeld tableHeld(table().lock);
    return table().openCount;
}

HeldFileAndPeers::HeldFileAndPeers(std::int32_t handle) {
    OpenFile* f = slotOf(handle);
    if (f == nullptr) return;
    if (f->peers.load(std::memory_order_relaxed) == 0) {
        // Alone on its file (a handle opened meanwhile elsewhere is not
        // yet ordered with this call).
        lockKernelLock(f->lock);
        locked_.push_back(f);
        if (f->open) file = f;
        return;
    }
    FileIdentity identity{};
    {
        KernelLockHeld tableHeld(table().lock);
        if (!f->open) return;
        identity = f->identity;
        locked_.push_back(f);
        forEachPeer(f, identity, [this](OpenFile& peer) { locked_.push_back(&peer); });
    }
    std::sort(locked_.begin(), locked_.end());
    for (OpenFile* record : locked_) lockKernelLock(record->lock);
    // Any of them may have been closed, or opened on another file, between
    // the table's lock and its own.
    if (!f->open || !(f->identity == identity)) return;
    file = f;
    for (OpenFile* record : locked_) {
        if (record != f && record->open && record->identity == identity) peers.push_back(record);
    }
}

HeldFileAndPeers::~HeldFileAndPeers() {
    for (OpenFile* record : locked_) unlockKernelLock(record->lock);
}
