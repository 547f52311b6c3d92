#pragma once
#include <cstdint>

#include "core/filter_context.h"

namespace ilbm {

// FLTMSG_BEGIN_WRITE_ROWS: "BODY" and room for its length; records where the data start.
std::int32_t beginWriteRows(std::int32_t file, BandParams& params);
// FLTMSG_WRITE_ROWS: one host row to planes, each plane row packed, one write.
std::int32_t writeRows(std::int32_t file, BandParams& params);
// FLTMSG_END_WRITE_ROWS: pad byte, then the BODY and FORM lengths.
std::int32_t endWriteRows(std::int32_t file, BandParams& params);
// FLTMSG_END_WRITE, on every path out of a save: workers still packing rows
// (the save failed or was ended early) are stopped and their memory freed.
std::int32_t endWrite(FilterContext& context);

}  // namespace ilbm
