// The stand-in kernel's lock: a plain mutex, held for the length of one
// service call at most. The Windows toolchain's C++ runtime has no
// std::mutex, and the system's slim locks cost some 40 ns a turn under
// wine, where every service takes one: there it is a word of our own,
// taken with one atomic exchange and waited on through the system only
// when another thread holds it.
#pragma once
#include <cstdint>

#if defined(_WIN32)
#include <atomic>
struct KernelLock {
    std::atomic<std::int32_t> state{0};  // 0 free, 1 held, 2 held with threads waiting
};
void waitForKernelLock(KernelLock& lock);
void wakeKernelLockWaiter(KernelLock& lock);
inline void lockKernelLock(KernelLock& lock) {
    std::int32_t free = 0;
    if (!lock.state.compare_exchange_strong(free, 1, std::memory_order_acquire)) waitForKernelLock(lock);
}
inline void unlockKernelLock(KernelLock& lock) {
    if (lock.state.exchange(0, std::memory_order_release) == 2) wakeKernelLockWaiter(lock);
}
// The system's number of the calling thread.
std::uint32_t kernelThreadNumber();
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
