// What the true-colour forms (DEEP, RGB8, RGBN) describe alike: an image
// delivered as an ILBM of the same depth without CMAP is.
#pragma once
#include <cstdint>

#include "core/filter_context.h"

namespace ilbm {

// Fills the context for `bitsPerPixel` (24: blue, green, red; more: the
// field of that many planes) and the read state's BMHD fields the later
// messages look at (size, planes = bitsPerPixel, `compression`), without
// HAM, half-bright or CMAP. FLT_ERR_IMAGE_TOO_LARGE above MAX_IMAGE_SIDE
// (image_description.h).
std::int32_t describeTrueColour(FilterContext& context, std::int32_t width, std::int32_t height,
                                std::int32_t bitsPerPixel, std::int32_t compression, const char* compressionName,
                                std::int32_t rawRowBytes);

}  // namespace ilbm
