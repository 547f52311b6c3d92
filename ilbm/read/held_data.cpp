#include "ilbm/read/held_data.h"

#include "core/result_codes.h"
#include "host/kernel_services.h"
#include "ilbm/read/read_state.h"

namespace ilbm {

std::int32_t holdImageData(std::int32_t file, FilterContext& context) {
    IlbmReadState& state = readState(context);
    const std::int32_t length = state.bodyLength;
    // An empty body still gets a block: the rows then find it run out.
    state.heldData = static_cast<std::uint8_t*>(krnAlloc(static_cast<std::uint32_t>(length > 0 ? length : 1)));
    if (state.heldData == nullptr) return FLT_ERR_NO_MEMORY;
    state.heldLength = length;
    state.heldAt = 0;
    if (krnSeek(file, state.bodyOffset, KRN_SEEK_SET) != state.bodyOffset) return FLT_ERR_FILE_SEEK;
    if (krnRead(file, state.heldData, length) != length) return FLT_ERR_FILE_READ;
    return FLT_SUCCESS;
}

void releaseImageData(FilterContext& context) {
    IlbmReadState& state = readState(context);
    if (state.heldData != nullptr) krnFree(state.heldData);
    state.heldData = nullptr;
}

}  // namespace ilbm
