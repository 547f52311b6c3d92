#pragma once
#include <cstdint>

#include "core/filter_context.h"

namespace ilbm {

// FLTMSG_BEGIN_READ_ROWS: per-load row structures, the image data's read-ahead among them.
std::int32_t beginReadRows(std::int32_t file, BandParams& params);
// FLTMSG_READ_ROWS: one file row into row 0 of the band buffer.
std::int32_t readRows(std::int32_t file, BandParams& params);
// FLTMSG_END_READ_ROWS: releases the row structures and the HAM colour table.
std::int32_t endReadRows(BandParams& params);

}  // namespace ilbm
