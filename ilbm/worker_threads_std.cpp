// Native builds: POSIX threads, straight from the C library.
#if !defined(_WIN32)
#include <pthread.h>

#include <new>

#include "ilbm/worker_threads.h"

namespace ilbm {

namespace {

template <typename Object, typename Storage>
Object& as(Storage& record) {
    static_assert(sizeof(Object) <= sizeof record.storage && alignof(Object) <= alignof(Storage));
    return *std::launder(reinterpret_cast<Object*>(record.storage));
}

void* threadStart(void* record) {
    const WorkerThread& thread = *static_cast<WorkerThread*>(record);
    thread.run(thread.argument);
    return nullptr;
}

}  // namespace

void openLock(ThreadLock& lock) { pthread_mutex_init(new (lock.storage) pthread_mutex_t, nullptr); }
void closeLock(ThreadLock& lock) { pthread_mutex_destroy(&as<pthread_mutex_t>(lock)); }
void takeLock(ThreadLock& lock) { pthread_mutex_lock(&as<pthread_mutex_t>(lock)); }
void dropLock(ThreadLock& lock) { pthread_mutex_unlock(&as<pthread_mutex_t>(lock)); }

void openSignal(ThreadSignal& signal) { pthread_cond_init(new (signal.storage) pthread_cond_t, nullptr); }
void closeSignal(ThreadSignal& signal) { pthread_cond_destroy(&as<pthread_cond_t>(signal)); }
void waitSignal(ThreadSignal& signal, ThreadLock& lock) {
    pthread_cond_wait(&as<pthread_cond_t>(signal), &as<pthread_mutex_t>(lock));
}
void wakeOne(ThreadSignal& signal) { pthread_cond_signal(&as<pthread_cond_t>(signal)); }
void wakeAll(ThreadSignal& signal) { pthread_cond_broadcast(&as<pthread_cond_t>(signal)); }

bool startOwnThread(WorkerThread& thread) {
    return pthread_create(new (thread.storage) pthread_t, nullptr, threadStart, &thread) == 0;
}

void joinOwnThread(WorkerThread& thread) { pthread_join(as<pthread_t>(thread), nullptr); }

}  // namespace ilbm
#endif
