#include "core/private_state.h"

#include <cstring>

#include "core/result_codes.h"
#include "host/kernel_services.h"

namespace ilbm {

std::int32_t obtainPrivateState(FilterContext& context, Dispatcher dispatch, std::int32_t sizeMessage) {
    const std::int32_t result = dispatch(sizeMessage, 0, &context.privateStateSize);
    if (result != FLT_SUCCESS) return result;
    if (context.privateStateSize > 0) {
        const auto size = static_cast<std::uint32_t>(context.privateStateSize);
        context.privateState = krnAlloc(size);
        if (context.privateState == nullptr) return FLT_ERR_NO_MEMORY;
        std::memset(context.privateState, 0, size);
    }
    return FLT_SUCCESS;
}

void releasePrivateState(FilterContext& context) {
    if (context.privateState != nullptr) {
        krnFree(context.privateState);
        context.privateState = nullptr;
    }
}

}  // namespace ilbm
