#pragma once
#include <cstdint>

#include "core/filter_context.h"

namespace ilbm {

// Message 1: the size of IlbmReadState into *sizeOut.
std::int32_t readStateSize(std::int32_t* sizeOut);
// Message 3: checks the container, selects and counts pages, fills the context.
std::int32_t readHeader(std::int32_t file, FilterContext& context);
// FLTMSG_NEXT_PAGE: the next page described as message 3 would, keeping an
// animation's walk and frames; FLT_ERR_UNSUPPORTED for any other file.
std::int32_t readNextPage(std::int32_t file, FilterContext& context);

}  // namespace ilbm
