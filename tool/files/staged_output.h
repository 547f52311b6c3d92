// Output files of a batch that appear only whole, inside an output folder
// they cannot leave. A file is written without a name (O_TMPFILE) in the
// folder it belongs in and linked under its name when complete, so that a
// failure, a signal or even SIGKILL leaves nothing behind but the files
// already finished. Where the file system has no unnamed files, it is
// written as ".NAME.ilbmtool-XXXXXX" and renamed; that copy is removed on
// failure and on SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE and SIGXFSZ
// (only SIGKILL or a power cut can leave it; ILBMTOOL_NO_UNNAMED_FILES in the environment
// asks for this way everywhere). Folders below the output folder are opened one
// by one without following symbolic links, so no name and no link inside
// it leads a file elsewhere.
#pragma once
#include <string>
#include <vector>

#include "tool/files/cleanup_signals.h"

namespace ilbmtool {

// A component of a relative output path: not empty, not "." or "..", no
// slash. Names from a folder listing always are; anything else is refused
// before it is joined to a path.
bool safeComponent(const std::string& name);

// The output folder of a batch, opened once (created with its parents when
// missing). Throws Failure.
struct OutputRoot {
    int fd = -1;
    std::string shown;  // as given, without trailing slashes
};
OutputRoot openOutputRoot(const std::string& path);
void closeOutputRoot(OutputRoot& root);

// The folder `components` below the root, created when `create`; -1 when
// it is missing and not to be created. Throws Failure (naming `shownPath`)
// when a component is no folder or a symbolic link. The caller closes it.
int openOutputFolder(const OutputRoot& root, const std::vector<std::string>& components, bool create);

// Whether `name` exists in the folder (a symbolic link counts, wherever it points).
bool outputExists(int folderFd, const std::string& name);

class StagedOutput {
  public:
    // A new file to become `name` in `folderFd` (which stays open until
    // commit or destruction); `shown` names it in messages. Throws Failure.
    StagedOutput(int folderFd, const std::string& name, const std::string& shown);
    StagedOutput(const StagedOutput&) = delete;
    StagedOutput& operator=(const StagedOutput&) = delete;
    ~StagedOutput();  // the file goes unless commit() put it in place

    // The name to open the file by for writing (a writer may open it with
    // truncation and close it again).
    const std::string& writeName() const { return writeName_; }

    // Gives the file its name. Without `replace` an existing file is kept
    // and false returned (the new file goes); with it, the file is flushed
    // to disk and renamed over the existing one. Throws Failure.
    bool commit(bool replace);

  private:
    void abandon() noexcept;
    void nameTemporary();  // gives an unnamed file a temporary name

    int folder_ = -1;
    std::string name_;
    std::string shown_;
    int fd_ = -1;
    std::string temp_;  // the temporary name in the folder; empty while unnamed
    std::string writeName_;
    CleanupEntry cleanup_;  // where a signal finds temp_
    bool done_ = false;
};

}  // namespace ilbmtool
