#pragma once
#include <cstdint>

#include "core/filter_context.h"

namespace ilbm {

// Message 15: per-load row structures, the image data's read-ahead among them.
std::int32_t beginReadRows(std::int32_t file, BandParams& params);
// Message 6: one file row into row 0 of the band buffer.
std::int32_t readRows(std::int32_t file, BandParams& params);
// Message 16: releases the row structures and the HAM colour table.
std::int32_t endReadRows(BandParams& params);

}  // namespace ilbm
