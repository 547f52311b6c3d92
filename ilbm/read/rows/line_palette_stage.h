// The row path of an image with a per-line palette: the pixel stage leaves
// the row's colour values aside, and the palette stage writes the host's
// row from them through the palette of its line, as RGB.
#pragma once

#include "core/filter_context.h"
#include "ilbm/read/state/row_path.h"

namespace ilbm {

// `path` as a form chose it, with the stages of a per-line palette in
// place of its pixel stage when the image has one.
RowPath withLinePalette(const FilterContext& context, RowPath path);

}  // namespace ilbm
