// The row path of FORM DEEP: the file's pixels (plain, ByteRun1 or TVDC)
// into the raw-row buffer, then reordered into the host's row.
#pragma once
#include <cstdint>

#include "core/filter_context.h"
#include "ilbm/read/state/row_path.h"

namespace ilbm {

RowPath deepRowPath(const FilterContext& context);

}  // namespace ilbm
