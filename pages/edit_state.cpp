#include "pages/edit_state.h"

#include <initializer_list>

#include "core/result_codes.h"
#include "ilbm/steady_io.h"
#include "pages/byte_mover.h"
#include "pages/cat_header.h"

namespace ilbm {

EditOutcome restoreAfterFailure(std::int32_t file, const FileState& state, const FormerFile& former) {
    for (const PendingMove& move : {state.pending, state.then}) {
        if (move.from == move.to) continue;
        FileState scratch;
        // A move stopped part-way leaves no member boundary to cut or count
        // at; the file is left as it stands.
        if (moveBytes(file, move.from, move.to, scratch) != FLT_SUCCESS) return EditOutcome::neither;
    }
    switch (state.change) {
        case FileChange::untouched: return EditOutcome::asBefore;
        case FileChange::grownAtEnd:
            if (cutSteadily(file, former.end) != FLT_SUCCESS) return EditOutcome::neither;
            // A length fix-up may have reached the field before it failed.
            if (former.multiPage && former.end >= kCatHeaderBytes &&
                writeCatLength(file, former.catLength) != FLT_SUCCESS) {
                return EditOutcome::neither;
            }
            return EditOutcome::asBefore;
        case FileChange::movedIntoPlace:
            if (former.multiPage && fixCatLength(file) != FLT_SUCCESS) return EditOutcome::neither;
            return EditOutcome::finished;
    }
    return EditOutcome::neither;
}

std::int32_t settleEdit(std::int32_t file, std::int32_t result, const FileState& state, const FormerFile& former) {
    if (result == FLT_SUCCESS) return result;
    return restoreAfterFailure(file, state, former) == EditOutcome::finished ? FLT_SUCCESS : result;
}

std::int32_t hostResult(std::int32_t result) { return result == kPastOffsetLimit ? FLT_ERR_FILE_CREATE : result; }

}  // namespace ilbm
