#include "pages/edit_state.h"

#include "core/result_codes.h"
#include "ilbm/checked_write.h"
#include "pages/byte_mover.h"
#include "pages/cat_header.h"

namespace ilbm {

void restoreAfterFailure(std::int32_t file, const FileState& state, const FormerFile& former) {
    if (state.pending.from != state.pending.to) {
        FileState scratch;
        // A move stopped part-way leaves no member boundary to cut or count
        // at; the file is left as it stands.
        if (moveBytes(file, state.pending.from, state.pending.to, scratch) != FLT_SUCCESS) return;
    }
    switch (state.change) {
        case FileChange::untouched: return;
        case FileChange::grownAtEnd:
            // A length fix-up may have reached the field before it failed.
            if (cutFileAt(file, former.end) == FLT_SUCCESS && former.end >= kCatHeaderBytes) {
                writeCatLength(file, former.catLength);
            }
            return;
        case FileChange::pagesMoved: fixCatLength(file); return;
    }
}

}  // namespace ilbm
