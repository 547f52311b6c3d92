// The DLL: the Win32 API's threads, critical sections and condition
// variables (the toolchain's C++ runtime has no std::thread).
#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <new>

#include "ilbm/worker_threads.h"

namespace ilbm {

namespace {

struct Win32Thread {
    HANDLE handle;
    void (*run)(void*);
    void* argument;
};

template <typename Object, typename Storage>
Object& as(Storage& record) {
    static_assert(sizeof(Object) <= sizeof record.storage && alignof(Object) <= alignof(Storage));
    return *std::launder(reinterpret_cast<Object*>(record.storage));
}

DWORD WINAPI threadStart(LPVOID record) {
    const Win32Thread& thread = *static_cast<Win32Thread*>(record);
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

bool startThread(WorkerThread& thread, void (*run)(void*), void* argument) {
    auto* record = new (thread.storage) Win32Thread{nullptr, run, argument};
    record->handle = CreateThread(nullptr, 0, threadStart, record, 0, nullptr);
    return record->handle != nullptr;
}

void joinThread(WorkerThread& thread) {
    const Win32Thread& record = as<Win32Thread>(thread);
    WaitForSingleObject(record.handle, INFINITE);
    CloseHandle(record.handle);
}

std::int32_t processorCount() {
    SYSTEM_INFO system;
    GetSystemInfo(&system);
    return system.dwNumberOfProcessors == 0 ? 1 : static_cast<std::int32_t>(system.dwNumberOfProcessors);
}

}  // namespace ilbm
#endif
