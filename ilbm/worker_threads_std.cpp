// Native builds: the standard library's threads.
#if !defined(_WIN32)
#include <condition_variable>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "ilbm/worker_threads.h"

namespace ilbm {

namespace {

template <typename Object, typename Storage>
Object& as(Storage& record) {
    static_assert(sizeof(Object) <= sizeof record.storage && alignof(Object) <= alignof(Storage));
    return *std::launder(reinterpret_cast<Object*>(record.storage));
}

}  // namespace

void openLock(ThreadLock& lock) { new (lock.storage) std::mutex; }
void closeLock(ThreadLock& lock) { as<std::mutex>(lock).~mutex(); }
void takeLock(ThreadLock& lock) { as<std::mutex>(lock).lock(); }
void dropLock(ThreadLock& lock) { as<std::mutex>(lock).unlock(); }

void openSignal(ThreadSignal& signal) { new (signal.storage) std::condition_variable; }
void closeSignal(ThreadSignal& signal) { as<std::condition_variable>(signal).~condition_variable(); }

void waitSignal(ThreadSignal& signal, ThreadLock& lock) {
    std::unique_lock<std::mutex> held(as<std::mutex>(lock), std::adopt_lock);
    as<std::condition_variable>(signal).wait(held);
    held.release();  // the caller holds the lock on, as it did before
}

void wakeOne(ThreadSignal& signal) { as<std::condition_variable>(signal).notify_one(); }
void wakeAll(ThreadSignal& signal) { as<std::condition_variable>(signal).notify_all(); }

// std::thread reports a thread the system would not start by throwing; that
// is the one exception caught in the module, and it turns into an answer.
bool startThread(WorkerThread& thread, void (*run)(void*), void* argument) {
    try {
        new (thread.storage) std::thread(run, argument);
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

void joinThread(WorkerThread& thread) {
    auto& running = as<std::thread>(thread);
    running.join();
    running.~thread();
}

std::int32_t processorCount() {
    const unsigned count = std::thread::hardware_concurrency();
    return count == 0 ? 1 : static_cast<std::int32_t>(count > 1024 ? 1024 : count);
}

}  // namespace ilbm
#endif
