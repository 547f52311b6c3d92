// The DLL: the Win32 API's threads, critical sections and condition
// variables.
#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <new>

#include "ilbm/worker_threads.h"

namespace ilbm {

namespace {

template <typename Object, typename Storage>
Object& as(Storage& record) {
    static_assert(sizeof(Object) <= sizeof record.storage && alignof(Object) <= alignof(Storage));
    return *std::launder(reinterpret_cast<Object*>(record.storage));
}

DWORD WINAPI threadStart(LPVOID record) {
    const WorkerThread& thread = *static_cast<WorkerThread*>(record);
    thread.run(thread.argument);
    return 0;
}

}  // namespace

void openLock(ThreadLock& lock) { InitializeCriticalSection(new (lock.storage) CRITICAL_SECTION); }
void closeLock(ThreadLock& lock) { DeleteCriticalSection(&as<CRITICAL_SECTION>(lock)); }
void takeLock(ThreadLock& lock) { EnterCriticalSection(&as<CRITICAL_SECTION>(lock)); }
void dropLock(ThreadLock& lock) { LeaveCriticalSection(&as<CRITICAL_SECTION>(lock)); }

void openSignal(ThreadSignal& signal) { InitializeConditionVariable(new (signal.storage) CONDITION_VARIABLE); }
void closeSignal(ThreadSignal&) {}  // a condition variable holds nothing to release
void waitSignal(ThreadSignal& signal, ThreadLock& lock) {
    SleepConditionVariableCS(&as<CONDITION_VARIABLE>(signal), &as<CRITICAL_SECTION>(lock), INFINITE);
}
void wakeOne(ThreadSignal& signal) { WakeConditionVariable(&as<CONDITION_VARIABLE>(signal)); }
void wakeAll(ThreadSignal& signal) { WakeAllConditionVariable(&as<CONDITION_VARIABLE>(signal)); }

bool startOwnThread(WorkerThread& thread) {
    HANDLE* handle = new (thread.storage) HANDLE(CreateThread(nullptr, 0, threadStart, &thread, 0, nullptr));
    return *handle != nullptr;
}

void joinOwnThread(WorkerThread& thread) {
    const HANDLE handle = as<HANDLE>(thread);
    WaitForSingleObject(handle, INFINITE);
    CloseHandle(handle);
}

}  // namespace ilbm
#endif
