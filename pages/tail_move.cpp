#include "pages/tail_move.h"

#include <algorithm>

#include "core/result_codes.h"
#include "ilbm/steady_io.h"
#include "pages/byte_mover.h"
#include "pages/piece_copy.h"

namespace ilbm {

// Each step is an insertion of the last chunk at `at`: a gap opened there
// (the file grows by the chunk), the chunk copied down into it from its
// shifted place at the end, the copy at the end cut off. Between steps the
// file holds the chunks moved so far at `at` and the rest still at the
// end: cutting the former out again undoes the move, which is owed as the
// second move while a step's own (closing its gap) comes first.
std::int32_t moveTailTo(std::int32_t file, std::int32_t at, std::int32_t size, std::int32_t chunk, FileState& state) {
    const std::int32_t end = fileEndSteadily(file);
    if (end == -1) return FLT_ERR_FILE_SEEK;
    for (std::int32_t moved = 0; moved < size;) {
        const std::int32_t step = std::min(chunk, size - moved);
        state.then = {at + moved, at};
        std::int32_t result = moveBytes(file, at, at + step, state);
        if (result != FLT_SUCCESS) return result;
        DownwardCopy copy{end, at};
        result = copyDownward(file, copy, step);
        if (result != FLT_SUCCESS) return result;
        result = cutSteadily(file, end);  // drops the chunk's copy at the end
        if (result != FLT_SUCCESS) return result;
        moved += step;
        state.pending = {};
    }
    state = {FileChange::movedIntoPlace, {}, {}};
    return FLT_SUCCESS;
}

}  // namespace ilbm
