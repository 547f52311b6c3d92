// The alpha a host that asks gets with each row (fltLoadEx): from the mask
// plane (masking 1), or 0 where a pixel's stored value is the transparent
// colour (masking 2), for colour-mapped rows and RGB ones (HAM, per-line
// palettes) alike.
#pragma once
#include <cstdint>

#include "core/filter_context.h"

namespace ilbm {

enum AlphaSource : std::int32_t {
    ALPHA_NONE = 0,
    ALPHA_MASK_PLANE = 1,    // the plane after the image planes of the raw row
    ALPHA_HOST_INDICES = 2,  // the host row's fields of bitsPerPixel bits
    ALPHA_STORED_VALUES = 3, // the row's values HAM and per-line palettes keep
};

// Message 15, once the path is chosen: the alpha row, when the host asked
// and the page's rows give one; context.alphaRow points at it.
// FLT_ERR_NO_MEMORY when it cannot be had.
std::int32_t beginAlphaRows(FilterContext& context);
// Message 6, after the row's stages: that row's alpha.
void fillAlphaRow(FilterContext& context, const std::uint8_t* raw, const std::uint8_t* hostRow);
// Message 16: releases it.
void endAlphaRows(FilterContext& context);

}  // namespace ilbm
