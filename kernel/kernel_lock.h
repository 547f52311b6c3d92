// The stand-in kernel's lock: a plain mutex, held for the length of one
// service call at most. The Windows toolchain's C++ runtime has no
// std::mutex, so there it is a slim reader-writer lock of the system.
#pragma once

#if defined(_WIN32)
struct KernelLock {
    void* state = nullptr;  // an SRWLOCK: one pointer, all zero when unlocked
};
void lockKernelLock(KernelLock& lock);
void unlockKernelLock(KernelLock& lock);
#else
#include <mutex>
struct KernelLock {
    std::mutex mutex;
};
inline void lockKernelLock(KernelLock& lock) { lock.mutex.lock(); }
inline void unlockKernelLock(KernelLock& lock) { lock.mutex.unlock(); }
#endif

// Holds a lock until the end of the scope.
struct KernelLockHeld {
    KernelLock& lock;
    explicit KernelLockHeld(KernelLock& held) : lock(held) { lockKernelLock(lock); }
    ~KernelLockHeld() { unlockKernelLock(lock); }
    KernelLockHeld(const KernelLockHeld&) = delete;
    KernelLockHeld& operator=(const KernelLockHeld&) = delete;
};
