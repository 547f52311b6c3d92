#include "ilbm/read/rows/held_data.h"

#include "core/result_codes.h"
#include "host/kernel_services.h"
#include "iff/iff_walk.h"
#include "ilbm/read/state/read_state.h"

namespace ilbm {

std::int32_t holdImageData(std::int32_t file, FilterContext& context) {
    IlbmReadState& state = readState(context);
    const std::int32_t length = state.bodyLength;
    // An empty body still gets a block: the rows then find it run out.
    state.heldData = static_cast<std::uint8_t*>(krnAlloc(static_cast<std::uint32_t>(length > 0 ? length : 1)));
    if (state.heldData == nullptr) return FLT_ERR_NO_MEMORY;
    state.heldLength = length;
    state.heldAt = 0;
    return iffReadAt(file, state.bodyOffset, state.heldData, length);
}

void releaseImageData(FilterContext& context) {
    IlbmReadState& state = readState(context);
    if (state.heldData != nullptr) krnFree(state.heldData);
    state.heldData = nullptr;
}

}  // namespace ilbm
