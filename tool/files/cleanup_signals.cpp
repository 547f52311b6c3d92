#include "tool/files/cleanup_signals.h"

#include <unistd.h>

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
    action.sa_flags = SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    ::sigaction(sig, &action, nullptr);
}

}  // namespace

sigset_t cleanupSignals() { return outsideEndSignals(); }

void installCleanupHandler(void (*handler)(int)) {
    for (const int sig : kOutsideEndSignals) install(sig, handler);
    for (const int sig : kWriteSignals) install(sig, handler);
}

void sayWhyEnding(int sig) {
    if (sig != SIGXFSZ) return;
    static const char line[] =
        "ilbmtool: a file reached the size limit on files (ulimit -f): stopped; the files being made were removed\n";
    [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, line, sizeof line - 1);
}

}  // namespace ilbmtool
