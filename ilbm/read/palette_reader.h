#pragma once
#include <cstdint>

#include "core/filter_context.h"

namespace ilbm {

// FLTMSG_READ_PALETTE: the page's palette handle into params.palette; keeps the
// colour table in paletteQuads for HAM images.
std::int32_t readPalette(std::int32_t file, PaletteParams& params);

}  // namespace ilbm
