// The threads ilbmtool starts take none of the signals that end it from
// outside: those reach the thread that started the work, the only one
// that makes files, which holds them back just around the steps that make
// a file and name it for cleanup. A thread that took one there would run
// the cleanup while the file is not yet named, and leave it behind. A new
// thread starts with the mask of the one that starts it, so every thread
// is started through quietThread.
#pragma once
#include <pthread.h>
#include <signal.h>

#include <thread>
#include <utility>

namespace ilbmtool {

// SIGINT, SIGTERM, SIGHUP, SIGQUIT: sent from outside, to whichever thread
// does not hold them back.
inline constexpr int kOutsideEndSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

inline sigset_t outsideEndSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (const int sig : kOutsideEndSignals) sigaddset(&set, sig);
    return set;
}

// While one lives, the threads this thread starts (std::thread,
// std::async) hold those signals back for good.
class QuietStarts {
  public:
    QuietStarts() {
        const sigset_t held = outsideEndSignals();
        ::pthread_sigmask(SIG_BLOCK, &held, &before_);
    }
    QuietStarts(const QuietStarts&) = delete;
    QuietStarts& operator=(const QuietStarts&) = delete;
    ~QuietStarts() { ::pthread_sigmask(SIG_SETMASK, &before_, nullptr); }

  private:
    sigset_t before_;
};

// std::thread(args...), started with those signals held back for good.
template <typename... Args>
std::thread quietThread(Args&&... args) {
    const QuietStarts quiet;
    return std::thread(std::forward<Args>(args)...);
}

}  // namespace ilbmtool
