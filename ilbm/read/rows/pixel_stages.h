// Pixel stages: a raw row (plane rows, or chunky pixels) into the host's row.
#pragma once
#include <cstdint>

#include "core/filter_context.h"
#include "ilbm/read/state/row_path.h"

namespace ilbm {

// Plane rows to packed pixel values (1 to 8 planes, 24, and the others).
void planePixels(FilterContext& context, const std::uint8_t* raw, std::uint8_t* row);
// Plane rows to HAM values, decoded to RGB through the base colours.
void hamPixels(FilterContext& context, const std::uint8_t* raw, std::uint8_t* row);
// Chunky rows: one byte per pixel already; the rest of the host row cleared.
void chunkyPixels(FilterContext& context, const std::uint8_t* raw, std::uint8_t* row);

// The planar stage the image asks for: HAM or plain values.
PixelStage planarPixelStage(const FilterContext& context);

}  // namespace ilbm
