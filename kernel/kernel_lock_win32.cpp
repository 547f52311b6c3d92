#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "kernel/kernel_lock.h"

static_assert(sizeof(std::atomic<std::int32_t>) == sizeof(LONG) && std::atomic<std::int32_t>::is_always_lock_free,
              "the system waits on the lock's word itself");

// Marks the lock as waited for and sleeps until it is given back, until
// this thread is the one that takes it. A thread that takes it here marks
// it waited for again, as others may still sleep on it.
void waitForKernelLock(KernelLock& lock) {
    while (lock.state.exchange(2, std::memory_order_acquire) != 0) {
        std::int32_t held = 2;
        WaitOnAddress(&lock.state, &held, sizeof held, INFINITE);
    }
}

void wakeKernelLockWaiter(KernelLock& lock) { WakeByAddressSingle(&lock.state); }

std::uint32_t kernelThreadNumber() { return GetCurrentThreadId(); }
