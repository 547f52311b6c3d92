// The signals on which the tool removes a file it was making, shared by
// the edit copies and the staged outputs so that both clean up on the same.
#pragma once
#include <signal.h>

namespace ilbmtool {

// SIGINT, SIGTERM, SIGHUP, SIGQUIT.
sigset_t cleanupSignals();

// Installs `handler`, reset to the default on entry, for each of those
// signals that whoever started us does not ignore (an ignored one stays
// ignored). The handler must end by raising its signal again.
void installCleanupHandler(void (*handler)(int));

}  // namespace ilbmtool
