// The rows of an animation page: frames 1 to k decoded at message 15 into
// the frame ring, then frame k's rows handed to the plane stages.
#pragma once
#include <cstdint>

#include "core/filter_context.h"

namespace ilbm {

// The begin of the path: the ring allocated, frame 1's BODY decoded, and
// every later frame up to the page's applied as its ANHD says.
// FLT_ERR_NO_MEMORY for the buffers, FLT_ERR_UNSUPPORTED for a delta
// method not known here, FLT_ERR_BAD_FORMAT for a damaged frame.
std::int32_t decodeAnimFrames(std::int32_t file, FilterContext& context, std::uint8_t* raw);
void releaseAnimFrames(FilterContext& context);

// The source: row y of the page's frame, its colour planes.
std::int32_t animFrameRows(std::int32_t file, FilterContext& context, std::uint8_t* raw);

}  // namespace ilbm
