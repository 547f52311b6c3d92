// The few thread primitives a save's workers need, used only when the host
// lends threads (FltThreads): over POSIX threads natively, over the Win32
// API in the DLL, and never through the C++ runtime, which would bring its
// exceptions and their start-up state with it. The records are storage of
// a fixed size, so that they live in memory from krnAlloc; each
// implementation checks that its objects fit. Workers only compute: no
// kernel service is called from their threads.
#pragma once
#include <cstdint>

#include "host/filter_extension.h"

namespace ilbm {

struct ThreadLock {
    alignas(16) unsigned char storage[64];
};
struct ThreadSignal {
    alignas(16) unsigned char storage[64];
};
struct WorkerThread {
    const FltThreads* lender;  // the host's thread when set, else one of the module's
    void* hostThread;
    void (*run)(void*);
    void* argument;
    alignas(16) unsigned char storage[16];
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

// Runs run(argument) on a thread of its own: one the host starts when it
// lends `start` and `join`, else one the module starts on its behalf. False
// when none starts, so that the caller goes on without it.
bool startThread(WorkerThread& thread, const FltThreads* lender, void (*run)(void*), void* argument);
// Waits for a started thread to end and lets go of it.
void joinThread(WorkerThread& thread);

// The module's own thread, for a host that lends a number but no start.
bool startOwnThread(WorkerThread& thread);
void joinOwnThread(WorkerThread& thread);

}  // namespace ilbm
