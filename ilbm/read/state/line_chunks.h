// Where the per-line palette and CMYK chunks of an image meet the reader:
// what the header scan records of them, whether the rows go through a
// line's palette, and the chunks read at the palette message.
#pragma once
#include <cstdint>

#include "ilbm/chunk_ids.h"
#include "ilbm/read/colours/line_chunk_kinds.h"
#include "ilbm/read/state/read_state.h"

namespace ilbm {

// Records a per-line palette or CMYK chunk met by the scan (`data` its first
// data byte); answers false for any other id. The first PCHG wins over the
// other per-line chunks, otherwise the first of them met.
bool noteColourChunk(IlbmReadState& state, std::uint32_t id, std::int32_t data, std::uint32_t length);

// After the scan: sets `hasLinePalette` when the image has a per-line
// chunk of a form known here and its rows are colour values of 1 to 8
// planes (of a colour map, CMYK or grey levels). Reads the first bytes of a
// PCHG or SHAM to know its form: FLT_ERR_FILE_READ or FLT_ERR_FILE_SEEK
// when they cannot be read, FLT_ERR_BAD_FORMAT for a chunk shorter than
// its header.
std::int32_t decideLinePalette(std::int32_t file, IlbmReadState& state, std::int32_t planes);

// FLTMSG_READ_PALETTE of an image with a per-line palette: the chunk read into
// `lineChanges`. The codes of the chunk parsers, FLT_ERR_FILE_READ when it
// cannot be read whole, FLT_ERR_NO_MEMORY.
std::int32_t readLineChanges(std::int32_t file, IlbmReadState& state, std::int32_t height);

// The colour table of an image whose CMYK chunk stands for its colour map:
// min(entries, length / 4) entries into `quads`. FLT_ERR_FILE_READ,
// FLT_ERR_NO_WORK_MEMORY.
std::int32_t readCmykQuads(std::int32_t file, const IlbmReadState& state, std::uint8_t* quads, std::int32_t entries);

// The entries a CMYK chunk gives.
inline std::int32_t cmykEntries(const IlbmReadState& state) { return state.cmykLength / 4; }

}  // namespace ilbm
