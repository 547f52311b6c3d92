// Saves and page edits that cannot leave a file half-changed. The module
// edits files in place; the tool gives it a copy beside the file instead
// (same folder, created exclusively, the original's permissions), flushes
// the copy to disk and renames it over the original. Until that rename the
// original is untouched; after it, the file is the new one. A new file is
// made in a private folder beside its name and renamed into place when
// whole, without the flush: there is no old file to keep. A failure or
// SIGINT/SIGTERM/SIGHUP removes the copy. After SIGKILL or a power cut a
// copy named .NAME.ilbmtool-XXXXXX may stay behind: the original is whole
// either way, and the copy may be deleted.
#pragma once
#include <sys/stat.h>

#include <string>

#include "tool/files/cleanup_signals.h"

namespace ilbmtool {

enum class StartWith {
    CopyOfFile,  // page edits and saves into a multi-page file: the module changes the copy
    Nothing,     // a single-image save: the module writes the whole file anew
};

class EditCopy {
  public:
    // Throws Failure, with the original unchanged, when `path` is no regular
    // file, cannot be written, or no copy can be made beside it. A missing
    // `path` is fine: the module creates the file (under another name).
    EditCopy(const std::string& path, StartWith start);
    EditCopy(const EditCopy&) = delete;
    EditCopy& operator=(const EditCopy&) = delete;
    ~EditCopy();  // removes the copy unless commit() ran

    // The name the module is to work on.
    const std::string& workName() const { return work_; }
    bool targetExisted() const { return existed_; }

    // Flushes the copy (a replacement only) and renames it over the file,
    // or to the new name; throws Failure (the copy removed, the original as
    // it was) when that cannot be done, or when another program changed the
    // file meanwhile.
    void commit();

  private:
    void abandon() noexcept;
    void closeAll() noexcept;

    std::string shown_;       // the name as given, for messages
    std::string target_;      // where the result goes: symbolic links resolved
    std::string folder_;      // target_'s folder
    std::string work_;        // the copy (or the file the module creates)
    std::string workFolder_;  // a private folder holding work_, when the module creates the file
    int targetFd_ = -1;       // the original, kept open to notice changes
    int workFd_ = -1;
    int folderFd_ = -1;       // folder_, open while the copy exists
    CleanupEntry cleanup_;    // the copy, for a signal to remove
    struct stat original_ {};
    bool existed_ = false;
    bool committed_ = false;
};

}  // namespace ilbmtool
