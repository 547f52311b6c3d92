// What an edit of a multi-page file has done to it so far, and the one
// step that puts a failed save or deletion right.
#pragma once
#include <cstdint>

namespace ilbm {

// How far the file differs from what it was before the edit.
enum class FileChange : std::int32_t {
    untouched,   // every byte as it was
    grownAtEnd,  // every byte as it was up to the former end, more behind it
    pagesMoved,  // pages stand elsewhere; they read once the CAT length is fixed
};

// A shrinking move still owed: the bytes from `from` to the end of the
// file belong at `to`, the file ending after them. None while from == to.
struct PendingMove {
    std::int32_t from = 0;
    std::int32_t to = 0;
};

struct FileState {
    FileChange change = FileChange::untouched;
    // Made first when restoring: until then the bytes are out of step and
    // the change above does not describe the file.
    PendingMove pending;
};

// The file as it stood before the edit: its size, and its CAT length field
// as a number (the field's own bytes, whatever they said).
struct FormerFile {
    std::int32_t end = 0;
    std::uint32_t catLength = 0;
};

// Puts right what a failed edit left: first the pending move, then by the
// change nothing, or a cut back to the former end with the former length
// field put back, or a fixed CAT length over the pages as they now stand.
// Nothing is tried twice, and what these steps meet is not reported: the
// edit has failed, and its code stands.
void restoreAfterFailure(std::int32_t file, const FileState& state, const FormerFile& former);

}  // namespace ilbm
