#pragma once
#include <cstdint>

#include "ilbm/read/colours/line_changes.h"

namespace ilbm {

// A SHAM chunk (`length` bytes at `bytes`): a version word, 0, then 16
// 12-bit colours for registers 0 to 15 per line. An interlaced image whose
// chunk holds fewer tables than lines takes each table for two lines.
// FLT_SUCCESS (`applies` 0 for a version not known here),
// FLT_ERR_BAD_FORMAT for a chunk too short for its version word, or
// FLT_ERR_NO_MEMORY.
std::int32_t readShamChunk(const std::uint8_t* bytes, std::int32_t length, std::int32_t height, bool interlaced,
                           LineChanges& out);

}  // namespace ilbm
