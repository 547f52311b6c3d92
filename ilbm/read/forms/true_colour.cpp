#include "ilbm/read/forms/true_colour.h"

#include <cstring>

#include "core/result_codes.h"
#include "ilbm/read/state/image_description.h"
#include "ilbm/read/state/read_state.h"

namespace ilbm {

std::int32_t describeTrueColour(FilterContext& context, std::int32_t width, std::int32_t height,
                                std::int32_t bitsPerPixel, std::int32_t compression, const char* compressionName,
                                std::int32_t rawRowBytes) {
    if (exceedsImageSides(width, height)) return FLT_ERR_IMAGE_TOO_LARGE;
    IlbmReadState& state = readState(context);
    storeBe16(state.bmhd, static_cast<std::uint32_t>(width));
    storeBe16(state.bmhd + 2, static_cast<std::uint32_t>(height));
    state.bmhd[8] = static_cast<std::uint8_t>(bitsPerPixel);
    state.bmhd[9] = 0;
    state.bmhd[10] = static_cast<std::uint8_t>(compression);
    state.isHam = 0;
    state.isExtraHalfBrite = 0;
    state.cmapOffset = 0;
    context.colorOrder = bitsPerPixel == 24 ? COLOR_ORDER_BGR : COLOR_ORDER_RGB;
    describeImage(context, width, height, bitsPerPixel);
    std::memset(context.compressionName, 0, sizeof context.compressionName);
    std::strncpy(context.compressionName, compressionName, sizeof context.compressionName - 1);
    context.planeRowBytes = planeRowBytesFor(width);
    // A row buffer of no bytes would be no allocation; one byte is room
    // for nothing but is one.
    context.rawRowBytes = rawRowBytes > 0 ? rawRowBytes : 1;
    context.bodyOffset = state.bodyOffset;
    return FLT_SUCCESS;
}

}  // namespace ilbm
