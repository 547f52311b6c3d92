#include "tool/files/cleanup_signals.h"

#include <pthread.h>
#include <unistd.h>

#include <atomic>

#include "tool/base/quiet_threads.h"

namespace ilbmtool {

namespace {

const int kWriteSignals[] = {SIGPIPE, SIGXFSZ};

void install(int sig, void (*handler)(int)) {
    struct sigaction old {};
    ::sigaction(sig, nullptr, &old);
    if (old.sa_handler == SIG_IGN) return;
    struct sigaction action {};
    action.sa_handler = handler;
    // Not reset on entry: a second delivery before the first has run its
    // course (a write past the limit again, or a runtime that defers the
    // handler, as ThreadSanitizer's does) must reach the handler too, not
    // end the process before the copies are gone. endBySignal puts the
    // default back itself.
    action.sa_flags = 0;
    // A second signal on this thread waits until the handler is done.
    sigemptyset(&action.sa_mask);
    for (const int held : kOutsideEndSignals) sigaddset(&action.sa_mask, held);
    for (const int held : kWriteSignals) sigaddset(&action.sa_mask, held);
    ::sigaction(sig, &action, nullptr);
}

}  // namespace

sigset_t cleanupSignals() { return outsideEndSignals(); }

void installCleanupHandler(void (*handler)(int)) {
    for (const int sig : kOutsideEndSignals) install(sig, handler);
    for (const int sig : kWriteSignals) install(sig, handler);
}

bool firstToEnd() {
    static std::atomic<bool> ending{false};
    return !ending.exchange(true);
}

void waitForTheEnd() {
    for (;;) ::pause();
}

void endBySignal(int sig) {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(sig, &action, nullptr);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    ::raise(sig);
}

void sayWhyEnding(int sig) {
    if (sig != SIGXFSZ) return;
    static const char line[] =
        "ilbmtool: a file reached the size limit on files (ulimit -f): stopped; the files being made were removed\n";
    [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, line, sizeof line - 1);
}

}  // namespace ilbmtool
