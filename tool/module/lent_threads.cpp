#include "tool/module/lent_threads.h"

#include <algorithm>
#include <new>
#include <thread>

#include "tool/base/quiet_threads.h"

namespace ilbmtool {

namespace {

std::int32_t HOST_CALL startThread(void*, FltThreadRun run, void* argument, void** thread) {
    try {
        *thread = new std::thread(quietThread(run, argument));
        return 1;
    } catch (...) {
        return 0;  // the module packs with the threads it has
    }
}

void HOST_CALL joinThread(void*, void* thread) {
    auto* running = static_cast<std::thread*>(thread);
    running->join();
    delete running;
}

FltThreads makeLentThreads() {
    const unsigned processors = std::max(1u, std::thread::hardware_concurrency());
    return FltThreads{std::min(processors - 1, 8u), nullptr, startThread, joinThread};
}

}  // namespace

const FltThreads& lentThreads() {
    static const FltThreads threads = makeLentThreads();
    return threads;
}

}  // namespace ilbmtool
