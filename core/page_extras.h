// What a host that asks gets of a page beyond FileInfo and its rows, from
// fltInfoEx and fltLoadEx alike: the details record and the chunks beside
// the pixels, once message 3 (or FLTMSG_NEXT_PAGE) described the page.
#pragma once
#include <cstdint>

#include "core/filter_context.h"

namespace ilbm {

// FLT_SUCCESS, or the chunk sink's answer that ended the call.
std::int32_t handPageExtras(FilterContext& context, std::int32_t file);

}  // namespace ilbm
