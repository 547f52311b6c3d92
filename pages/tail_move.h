// Moving the end of a file to an earlier place: how an appended page is
// put before another.
#pragma once
#include <cstdint>

#include "pages/edit_state.h"

namespace ilbm {

// Steps of at most this many chunks: below that, a file near 2^31 - 1
// bytes has too little room left to make the move in reasonable time.
inline constexpr std::int32_t kMostTailSteps = 16;

// Moves the last `size` bytes of the file to offset `at`, the bytes from
// `at` on moving up behind them, in chunks of at most `chunk` bytes taken
// from the end, so that the file never grows by more than `chunk` (one
// chunk when `chunk` >= `size`: the fastest, every byte after `at` copied
// once more per chunk). On entry *state holds what the edit did before
// (grown at the end by the bytes to move); on success the move is made and
// *state says so; on failure it leaves moves owed that put the file back as
// it was up to the end the move started from (the chunks moved so far cut
// out again). FLT_SUCCESS, or the code of what failed.
std::int32_t moveTailTo(std::int32_t file, std::int32_t at, std::int32_t size, std::int32_t chunk, FileState& state);

}  // namespace ilbm
