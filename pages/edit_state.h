// What an edit of a file has done to it so far, and the one step that puts
// a failed save or deletion right.
#pragma once
#include <cstdint>

namespace ilbm {

// An edit that would make the file longer than a 32-bit position can
// tell (2^31 - 1 bytes), refused before any byte moves. The host knows no
// code for it: hostResult() turns it into FLT_ERR_FILE_CREATE.
inline constexpr std::int32_t kPastOffsetLimit = -1001;

// How far the file differs from what it was before the edit.
enum class FileChange : std::int32_t {
    untouched,   // every byte as it was
    grownAtEnd,  // every byte as it was up to the former end, more behind it
    movedIntoPlace,  // the edit's moves are made; the file is the finished
                     // edit once a multi-page file's CAT length is fixed
};

// A shrinking move still owed: the bytes from `from` to the end of the
// file belong at `to`, the file ending after them. None while from == to.
struct PendingMove {
    std::int32_t from = 0;
    std::int32_t to = 0;
};

struct FileState {
    FileChange change = FileChange::untouched;
    // Made first when restoring, `pending` and then `then` (which lies
    // lower in the file, so the first leaves it in place): until then the
    // bytes are out of step and the change above does not describe the
    // file.
    PendingMove pending;
    PendingMove then;
};

// The file as it stood before the edit: its size, and for a multi-page
// file its CAT length field as a number (the field's own bytes, whatever
// they said).
struct FormerFile {
    std::int32_t end = 0;
    std::uint32_t catLength = 0;
    bool multiPage = false;
};

// What the file holds once the restoring step is done.
enum class EditOutcome : std::int32_t {
    asBefore,  // the file as it was
    finished,  // the finished edit: a move that cannot be undone was made whole
    neither,   // a step of the restoring failed too
};

// Puts right what a failed edit left: first the pending moves, then by the
// change nothing; a cut back to the former end with a multi-page file's
// former length field put back; or the edit finished, a multi-page file's
// CAT length fixed over the pages as they now stand. Each step is made
// once, and the first that fails ends it with `neither`.
EditOutcome restoreAfterFailure(std::int32_t file, const FileState& state, const FormerFile& former);

// The result of an edit that ended with `result`: FLT_SUCCESS when it
// succeeded or when restoring it finished it, else the failure's code
// (the file then as it was, unless restoring failed too).
std::int32_t settleEdit(std::int32_t file, std::int32_t result, const FileState& state, const FormerFile& former);

// The code the host is given for a result of the page code.
std::int32_t hostResult(std::int32_t result);

}  // namespace ilbm
