// The vertical delta methods of animation frames, applied in place to the
// picture the frame changes. Every read stays inside the delta's bytes and
// every write inside the frame: an offset or count past either is
// FLT_ERR_BAD_FORMAT, and the frame may then be partly changed.
#pragma once
#include <cstdint>

#include "ilbm/read/anim/anim_header.h"
#include "ilbm/read/anim/planar_frame.h"

namespace ilbm {

// Methods 5 (bytes), 7 (words or long words, op and data lists apart) and
// 8 (words or long words, one list); any other method
// FLT_ERR_UNSUPPORTED, as is a frame of more planes than the method's
// pointer table reaches (16 for method 5, 8 for 7 and 8).
std::int32_t applyVerticalDelta(const AnimHeader& header, const std::uint8_t* delta, std::int32_t deltaLength,
                                PlanarFrame& frame);

}  // namespace ilbm
