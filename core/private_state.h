#pragma once
#include <cstdint>

#include "core/filter_context.h"

namespace ilbm {

using Dispatcher = std::int32_t (*)(std::int32_t, std::int32_t, void*);

// Asks the codec for its state size with `sizeMessage` and allocates it,
// zero-filled, into context.privateState.
std::int32_t obtainPrivateState(FilterContext& context, Dispatcher dispatch, std::int32_t sizeMessage);
void releasePrivateState(FilterContext& context);

}  // namespace ilbm
