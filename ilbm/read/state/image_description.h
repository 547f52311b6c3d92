// The page's image as the host is told it, whatever form it comes from:
// its size, its depth and the bytes it fills, within the sides the module
// reads.
#pragma once
#include <cstdint>

#include "core/filter_context.h"
#include "host/read_forms.h"

namespace ilbm {

// The longest side a page may have, as hosts are told it: the chunk scans
// refuse a larger one with FLT_ERR_IMAGE_TOO_LARGE.
inline constexpr std::int32_t MAX_IMAGE_SIDE = FLT_MAX_READ_SIDE;

inline bool exceedsImageSides(std::int32_t width, std::int32_t height) {
    return width > MAX_IMAGE_SIDE || height > MAX_IMAGE_SIDE;
}

// The context's width, height, depth and image size, top row first, one
// row a band.
void describeImage(FilterContext& context, std::int32_t width, std::int32_t height, std::int32_t bitsPerPixel);

}  // namespace ilbm
