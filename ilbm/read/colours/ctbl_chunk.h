#pragma once
#include <cstdint>

#include "ilbm/read/colours/line_changes.h"

namespace ilbm {

// A CTBL or BEAM chunk (`length` bytes at `bytes`): one table of 12-bit
// colours per line from line 0, for registers 0 up. A chunk that holds 32
// colours for every line of the image has tables of 32, any other one
// tables of 16; bytes after the last whole table are not looked at.
// FLT_SUCCESS or FLT_ERR_NO_MEMORY.
std::int32_t readCtblChunk(const std::uint8_t* bytes, std::int32_t length, std::int32_t height, LineChanges& out);

}  // namespace ilbm
