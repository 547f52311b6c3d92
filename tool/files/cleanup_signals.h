// The signals on which the tool removes a file it was making, shared by
// the edit copies and the staged outputs so that both clean up on the same.
#pragma once
#include <signal.h>

namespace ilbmtool {

// SIGINT, SIGTERM, SIGHUP, SIGQUIT: sent from outside, held back by the
// threads that make files so that they reach one that does not.
sigset_t cleanupSignals();

// Installs `handler` for each of those signals and for SIGPIPE and SIGXFSZ
// that whoever started us does not ignore (an ignored one stays ignored),
// each running with all of them held. SIGPIPE (standard error or an output
// closed by its reader) and SIGXFSZ (a write past `ulimit -f`) come to the
// thread that wrote, so they are never held back. The handler must end
// with endBySignal.
void installCleanupHandler(void (*handler)(int));

// Says on standard error why the process ends, where a line can tell
// more than the exit status (SIGXFSZ); nothing for the others. Safe in a
// signal handler.
void sayWhyEnding(int sig);

// True for the first handler to run, on whatever thread: the others wait
// (waitForTheEnd) while it cleans up and ends the process. Safe in a
// signal handler.
bool firstToEnd();
[[noreturn]] void waitForTheEnd();

// Puts the signal's default back and raises it, so that it ends the
// process as it would have without us. Safe in a signal handler.
void endBySignal(int sig);

}  // namespace ilbmtool
