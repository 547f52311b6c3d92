// The few thread primitives a save's workers need: over std::thread and its
// kin natively, over the Win32 API in the DLL, whose toolchain's C++ runtime
// has no std::thread. The records are storage of a fixed size, so that they
// live in memory from krnAlloc; each implementation checks that its objects
// fit. Workers only compute: no kernel service is called from their threads.
#pragma once
#include <cstdint>

namespace ilbm {

struct ThreadLock {
    alignas(16) unsigned char storage[64];
};
struct ThreadSignal {
    alignas(16) unsigned char storage[64];
};
struct WorkerThread {
    alignas(16) unsigned char storage[32];
};

void openLock(ThreadLock& lock);
void closeLock(ThreadLock& lock);
void takeLock(ThreadLock& lock);
void dropLock(ThreadLock& lock);

void openSignal(ThreadSignal& signal);
void closeSignal(ThreadSignal& signal);
// Gives the lock up, sleeps until woken (or for no reason: callers test
// their condition again) and takes the lock back.
void waitSignal(ThreadSignal& signal, ThreadLock& lock);
void wakeOne(ThreadSignal& signal);
void wakeAll(ThreadSignal& signal);

// Runs run(argument) on a thread of its own; false when the system starts
// none, so that the caller goes on without it.
bool startThread(WorkerThread& thread, void (*run)(void*), void* argument);
// Waits for a started thread to end and lets go of it.
void joinThread(WorkerThread& thread);

// Processors the system offers, at least 1.
std::int32_t processorCount();

}  // namespace ilbm
