#pragma once
#include <cstdint>

#include "pages/edit_state.h"
#include "pages/piece_buffer.h"

namespace ilbm {

// Moves the bytes from `from` to the end of the file so that they start at
// `to`, in place: growing opens a gap of undefined bytes at `from`,
// shrinking cuts the file at its new end. `from` must not lie beyond the
// end of the file. Returns FLT_SUCCESS or the code of the first read, seek
// or write that failed (FLT_ERR_FILE_CREATE for a write that did not land
// whole), or kPastOffsetLimit, before anything changes, when the file would
// grow past 2^31 - 1 bytes; and records in *state what the file now holds:
// - growing: the file grown at its end, with the move back as the pending
//   move from the moment any byte was copied (also after a success, until
//   the caller has put the gap to use);
// - shrinking, which the callers make only as an edit's last move: moved
//   into place, and after a failure the rest of the move as the pending
//   move; a failure before any byte was overwritten or cut leaves *state
//   as it was.
// The pieces are of up to 64 KiB, from the kernel (1 KiB when it has no
// memory, so a move never fails for lack of it).
// No piece is larger than the distance moved, so a piece that fails part of
// the way never overwrites the bytes it was copying: the pending move
// always finds them where it expects them.
std::int32_t moveBytes(std::int32_t file, std::int32_t from, std::int32_t to, FileState& state);

// Writes `count` zero bytes at the end of the file, which is `end` bytes
// long and where the position stands, through `buffer`. FLT_SUCCESS when the file then ends `count`
// bytes later; kPastOffsetLimit, writing nothing, when that would pass
// 2^31 - 1; else the code of the seek or write that failed.
std::int32_t appendZeros(std::int32_t file, std::int32_t end, std::int32_t count, PieceBuffer& buffer);

}  // namespace ilbm
