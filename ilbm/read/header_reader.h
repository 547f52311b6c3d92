#pragma once
#include <cstdint>

#include "core/filter_context.h"

namespace ilbm {

// FLTMSG_READ_STATE_SIZE: the size of IlbmReadState into *sizeOut.
std::int32_t readStateSize(std::int32_t* sizeOut);
// FLTMSG_READ_HEADER: checks the container, selects and counts pages, fills the context.
std::int32_t readHeader(std::int32_t file, FilterContext& context);
// FLTMSG_NEXT_PAGE: the next page described as FLTMSG_READ_HEADER would, keeping an
// animation's walk and frames; FLT_ERR_UNSUPPORTED for any other file.
std::int32_t readNextPage(std::int32_t file, FilterContext& context);

}  // namespace ilbm
