#include "ilbm/read/state/image_description.h"

namespace ilbm {

void describeImage(FilterContext& context, std::int32_t width, std::int32_t height, std::int32_t bitsPerPixel) {
    context.width = width;
    context.height = height;
    context.bitsPerPixel = bitsPerPixel;
    context.orientation = 0;
    context.rowsPerBand = 1;
    // The host's field is 32 bits wide: a size of 4 GiB or more reads as the
    // largest value rather than wrapping to a small one.
    const std::uint64_t size =
        static_cast<std::uint64_t>(hostBytesPerLine(width, bitsPerPixel)) * static_cast<std::uint64_t>(height);
    context.imageSize = size > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(size);
}

}  // namespace ilbm
