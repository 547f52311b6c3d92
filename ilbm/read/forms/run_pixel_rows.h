// The row path of FORM RGB8 and RGBN: the body held whole, each row's
// pixels taken from its runs, blue, green, red as a 24-plane image's.
#pragma once
#include <cstdint>

#include "core/filter_context.h"
#include "ilbm/read/state/row_path.h"

namespace ilbm {

RowPath runPixelRowPath(const FilterContext& context);

}  // namespace ilbm
