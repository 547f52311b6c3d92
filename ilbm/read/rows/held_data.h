// Image data read whole into memory at FLTMSG_BEGIN_READ_ROWS, for sources whose rows
// have no length of their own to read by (TVDC nibbles, RGB8 and RGBN runs
// that go on from row to row).
#pragma once
#include <cstdint>

#include "core/filter_context.h"

namespace ilbm {

// The BODY (or DBOD) the chunk scan found, into the state's held block.
// FLT_ERR_NO_MEMORY, or FLT_ERR_FILE_READ when it cannot be read whole.
std::int32_t holdImageData(std::int32_t file, FilterContext& context);
void releaseImageData(FilterContext& context);

}  // namespace ilbm
