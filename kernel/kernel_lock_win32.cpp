#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "kernel/kernel_lock.h"

static_assert(sizeof(SRWLOCK) == sizeof(void*), "KernelLock holds an SRWLOCK");

void lockKernelLock(KernelLock& lock) { AcquireSRWLockExclusive(reinterpret_cast<PSRWLOCK>(&lock.state)); }
void unlockKernelLock(KernelLock& lock) { ReleaseSRWLockExclusive(reinterpret_cast<PSRWLOCK>(&lock.state)); }
