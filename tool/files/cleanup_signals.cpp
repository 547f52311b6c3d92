#include "tool/files/cleanup_signals.h"

#include <unistd.h>

namespace ilbmtool {

namespace {

const int kHeldSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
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

sigset_t cleanupSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (const int sig : kHeldSignals) sigaddset(&set, sig);
    return set;
}

void installCleanupHandler(void (*handler)(int)) {
    for (const int sig : kHeldSignals) install(sig, handler);
    for (const int sig : kWriteSignals) install(sig, handler);
}

void sayWhyEnding(int sig) {
    if (sig != SIGXFSZ) return;
    static const char line[] =
        "ilbmtool: a file reached the size limit on files (ulimit -f): stopped; the files being made were removed\n";
    [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, line, sizeof line - 1);
}

}  // namespace ilbmtool
