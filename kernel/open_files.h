// The stand-in kernel's table of open files, indexed by handle (the
// platform's descriptor). A host may call the services from many threads at
// once on different files, so each record has a lock of its own, taken for
// one call, and records never move: the table grows in chunks that stay
// where they were made, and finding a handle's record takes no lock.
#pragma once
#include <atomic>
#include <cstdint>
#include <vector>

#include "kernel/kernel_files.h"
#include "kernel/kernel_lock.h"

// A cache line or more each, so that threads working on neighbouring
// handles do not share one.
struct alignas(64) OpenFile {
    KernelLock lock;
    // Set and cleared under the table's lock and this record's, so either
    // lock is enough to read them.
    bool open = false;
    FileIdentity identity{};
    // Other open handles of the same file, whose buffers a write through
    // this one must reach.
    std::atomic<std::int32_t> peers{0};

    bool direct = false;              // translated or plain: no buffer, no own position
    std::int64_t position = 0;        // the handle's position
    std::int64_t filePosition = -1;   // the platform's, -1 when not known
    std::int64_t bufferStart = 0;     // file offset of buffer[0]
    std::int32_t buffered = 0;        // valid bytes in buffer; 0 when none
    std::vector<char> buffer;
};

// The open record of a handle, locked until the end of the scope; null for
// a handle that is not open.
struct HeldFile {
    OpenFile* file = nullptr;
    explicit HeldFile(std::int32_t handle);
    ~HeldFile();
    HeldFile(const HeldFile&) = delete;
    HeldFile& operator=(const HeldFile&) = delete;
    explicit operator bool() const { return file != nullptr; }
    OpenFile* operator->() const { return file; }
};

// Enters a descriptor the platform has just opened; false when the table
// cannot take it.
bool enterOpenFile(int fd, const FileIdentity& identity, bool direct);
// Takes a handle out of the table, before its descriptor is closed; false
// when it was not open.
bool leaveOpenFile(std::int32_t handle);
std::int32_t openFileCount();

// The open record of a handle and those of the other handles of its file,
// all locked until the end of the scope, for a write that must reach every
// buffer of the file before any of them serves a read again. Several are
// locked in the order of their addresses, so two such writers never wait
// for each other in turn. file is null for a handle that is not open.
struct HeldFileAndPeers {
    OpenFile* file = nullptr;
    std::vector<OpenFile*> peers;  // open on the same file, locked
    explicit HeldFileAndPeers(std::int32_t handle);
    ~HeldFileAndPeers();
    HeldFileAndPeers(const HeldFileAndPeers&) = delete;
    HeldFileAndPeers& operator=(const HeldFileAndPeers&) = delete;
    explicit operator bool() const { return file != nullptr; }

private:
    std::vector<OpenFile*> locked_;
};
