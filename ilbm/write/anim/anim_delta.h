// The delta of an animation frame, method 5 (byte vertical delta): for
// each plane that changed, each byte column's changes from the picture
// two frames back, as skip, run and literal operations, down the column.
#pragma once
#include <cstdint>

#include "ilbm/read/anim/planar_frame.h"

namespace ilbm {

// Most bytes the delta of a frame of this shape can take: the 16 plane
// pointers, and every column of every plane at two bytes a row.
std::int64_t mostDeltaBytes(std::int32_t planes, std::int32_t planeRowBytes, std::int32_t height);

// The DLTA chunk's data that turn `before` into `after` (the same shape,
// at most 16 planes) into `out`, which has mostDeltaBytes; returns the
// bytes written, or -1 when a column needs more than the 255 operations
// a column can hold (only in pictures more than 32385 rows high).
std::int64_t packVerticalDelta(const PlanarFrame& before, const PlanarFrame& after, std::uint8_t* out);

}  // namespace ilbm
