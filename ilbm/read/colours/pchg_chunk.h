#pragma once
#include <cstdint>

#include "ilbm/read/colours/line_changes.h"

namespace ilbm {

// A PCHG chunk (`length` bytes at `bytes`): a 20-byte header (compression,
// flags, start line, line count, changed lines, lowest and highest
// register, most changes per line, total changes), stored plainly or
// Huffman-compressed (a size of the code tree and of the data expanded,
// the tree, the bits), then a mask of one bit per line and the changes of
// each line whose bit is set: 12-bit changes for registers 0-15 and 16-31,
// or 32-bit changes (register, alpha, red, blue, green).
//
// Line i of the chunk is image line start + i; changes above the image
// apply from its first line, those below its last are not taken, nor
// changes of registers outside the header's range or above 255.
// FLT_SUCCESS (`applies` 0 for a compression or flags not known here),
// FLT_ERR_BAD_FORMAT for a chunk shorter than its header, code tree, mask
// or changes say, FLT_ERR_NO_MEMORY.
std::int32_t readPchgChunk(const std::uint8_t* bytes, std::int32_t length, std::int32_t height, LineChanges& out);

// Whether the module applies a PCHG chunk that starts with `bytes`
// (`length` of them, at least the 4 of compression and flags): 1 or 0.
std::int32_t pchgFormKnown(const std::uint8_t* bytes, std::int32_t length);

}  // namespace ilbm
