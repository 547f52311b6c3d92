// The rows of an animation page: at message 15 the page's frame is made in
// the frame store from the frames it is built on (its chain, as the frame
// index records it), then its rows are handed to the plane stages.
#pragma once
#include <cstdint>

#include "core/filter_context.h"

namespace ilbm {

// The begin of the path: the page's frame made, each frame of its chain
// decoded as its ANHD says. FLT_ERR_NO_MEMORY for the buffers,
// FLT_ERR_UNSUPPORTED for a delta method not known here,
// FLT_ERR_BAD_FORMAT for a damaged frame of the chain (or a BODY too short
// to make the frame, found before any frame buffer is taken),
// FLT_ERR_UNEXPECTED_EOF for a frame the file ends in.
std::int32_t decodeAnimFrames(std::int32_t file, FilterContext& context, std::uint8_t* raw);
// The end of the path: a load that goes on to the next page keeps its
// frames for it; any other releases them.
void endAnimFrames(FilterContext& context);
// What an animation holds from its header to the end of the call (message
// 11): the frame index and the frames.
void releaseAnimState(FilterContext& context);

// The source: row y of the page's frame, its colour planes.
std::int32_t animFrameRows(std::int32_t file, FilterContext& context, std::uint8_t* raw);

// Whether the host takes further pages in the same call (fltLoadEx with a
// nextPage callback).
bool takesFurtherPages(const FilterContext& context);

}  // namespace ilbm
