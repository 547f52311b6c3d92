// The files being made that the tool removes when a signal ends it: one
// list for the edit copies and the staged outputs alike, one handler.
// SIGINT, SIGTERM, SIGHUP and SIGQUIT come from outside; SIGPIPE (standard
// error or an output closed by its reader) and SIGXFSZ (a write past
// `ulimit -f`) come to the thread that wrote. The handler removes every
// file on the list, says why it ends where a line tells more than the exit
// status, and ends the process by the same signal. Only SIGKILL or a power
// cut can leave such a file behind.
#pragma once
#include <signal.h>

#include <string>

namespace ilbmtool {

// Installs the handler, once, for each of those signals that whoever
// started us does not ignore (an ignored one stays ignored).
void installCleanup();

// One file on the list, until released. The list has a fixed number of
// places: a file that finds none is removed on failure only.
class CleanupEntry {
  public:
    CleanupEntry() = default;
    CleanupEntry(const CleanupEntry&) = delete;
    CleanupEntry& operator=(const CleanupEntry&) = delete;
    ~CleanupEntry() { release(); }

    // `path` is relative to `folder`, which stays open while the entry is
    // armed. With `andItsFolder`, `path` is "FOLDER/NAME" and FOLDER (made
    // for the file alone) is removed after it. Armed before the file is
    // made, inside a CleanupPause, so that no signal finds it made and
    // not yet listed.
    void arm(int folder, const std::string& path, bool andItsFolder);
    void release();

  private:
    int slot_ = -1;
};

// While one lives, this thread makes, names or removes listed files with
// no cleanup in between: the signals wait on this thread, and a handler
// running on another waits (at most a second) for the pause to end. Once a
// handler runs, a new pause never begins: the process is ending.
class CleanupPause {
  public:
    CleanupPause();
    CleanupPause(const CleanupPause&) = delete;
    CleanupPause& operator=(const CleanupPause&) = delete;
    ~CleanupPause();

  private:
    sigset_t before_;
};

// ".BASE.ilbmtool-XXXXXX", XXXXXX random; a long BASE is shortened (never
// inside a UTF-8 character) so that the name still fits a folder entry.
std::string temporaryNameFor(const std::string& base);

}  // namespace ilbmtool
