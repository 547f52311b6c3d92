#include "ilbm/worker_threads.h"

namespace ilbm {

namespace {

void HOST_CALL runOnHostThread(void* record) {
    const WorkerThread& thread = *static_cast<WorkerThread*>(record);
    thread.run(thread.argument);
}

bool hostStarts(const FltThreads* lender) {
    return lender != nullptr && lender->start != nullptr && lender->join != nullptr;
}

}  // namespace

bool startThread(WorkerThread& thread, const FltThreads* lender, void (*run)(void*), void* argument) {
    thread = WorkerThread{};
    thread.run = run;
    thread.argument = argument;
    if (!hostStarts(lender)) return startOwnThread(thread);
    thread.lender = lender;
    return lender->start(lender->host, runOnHostThread, &thread, &thread.hostThread) == 1;
}

void joinThread(WorkerThread& thread) {
    if (thread.lender == nullptr) {
        joinOwnThread(thread);
        return;
    }
    thread.lender->join(thread.lender->host, thread.hostThread);
}

}  // namespace ilbm
