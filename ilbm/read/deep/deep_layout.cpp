#include "ilbm/read/deep/deep_layout.h"

#include "core/result_codes.h"
#include "ilbm/chunk_ids.h"

namespace ilbm {

namespace {

enum ElementType : std::uint32_t { RED = 1, GREEN = 2, BLUE = 3, ALPHA = 4 };

}  // namespace

std::int32_t parseDeepGlobals(const std::uint8_t* data, std::int32_t length, DeepLayout& layout) {
    if (length < 8) return FLT_ERR_BAD_FORMAT;
    layout.width = static_cast<std::int32_t>(loadBe16(data));
    layout.height = static_cast<std::int32_t>(loadBe16(data + 2));
    layout.compression = static_cast<std::int32_t>(loadBe16(data + 4));
    return FLT_SUCCESS;
}

std::int32_t parseDeepLocation(const std::uint8_t* data, std::int32_t length, DeepLayout& layout) {
    if (length < 4) return FLT_ERR_BAD_FORMAT;
    layout.width = static_cast<std::int32_t>(loadBe16(data));
    layout.height = static_cast<std::int32_t>(loadBe16(data + 2));
    return FLT_SUCCESS;
}

std::int32_t parseDeepElements(const std::uint8_t* data, std::int32_t length, DeepLayout& layout) {
    if (length < 4) return FLT_ERR_BAD_FORMAT;
    const std::uint32_t count = loadBe32(data);
    if (count != 3 && count != 4) return FLT_ERR_UNSUPPORTED;
    if (count > static_cast<std::uint32_t>(length - 4) / 4) return FLT_ERR_BAD_FORMAT;
    std::int32_t positionOf[5] = {-1, -1, -1, -1, -1};  // by element type
    const std::uint32_t depth = loadBe16(data + 6);
    if (depth != 8 && depth != 16) return FLT_ERR_UNSUPPORTED;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint32_t type = loadBe16(data + 4 + 4 * i);
        if (type < RED || type > ALPHA || positionOf[type] >= 0) return FLT_ERR_UNSUPPORTED;
        if (loadBe16(data + 6 + 4 * i) != depth) return FLT_ERR_UNSUPPORTED;
        positionOf[type] = static_cast<std::int32_t>(i);
    }
    // Three elements must be the colours; four add alpha.
    if (positionOf[RED] < 0 || positionOf[GREEN] < 0 || positionOf[BLUE] < 0) return FLT_ERR_UNSUPPORTED;
    layout.elements = static_cast<std::int32_t>(count);
    layout.elementBytes = static_cast<std::int32_t>(depth / 8);
    layout.pixelBytes = layout.elements * layout.elementBytes;
    layout.bitsPerPixel = 8 * layout.pixelBytes;
    // The components red, green, blue (, alpha) with their bytes high
    // first fill the planes from plane 0; the host's pixel is that field
    // high bit first, so its bytes are that sequence reversed.
    std::int32_t n = 0;
    for (std::uint32_t type = RED; type <= ALPHA; ++type) {
        if (positionOf[type] < 0) continue;
        for (std::int32_t b = 0; b < layout.elementBytes; ++b)
            layout.hostFromFile[layout.pixelBytes - 1 - n++] =
                static_cast<std::uint8_t>(positionOf[type] * layout.elementBytes + b);
    }
    return FLT_SUCCESS;
}

std::int32_t checkDeepLayout(const DeepLayout& layout) {
    switch (layout.compression) {
        case DEEP_NONE:
        case DEEP_RUN_LENGTH:
            return FLT_SUCCESS;
        case DEEP_TVDC:
            return layout.elementBytes == 1 ? FLT_SUCCESS : FLT_ERR_UNSUPPORTED;
        default:
            return FLT_ERR_UNSUPPORTED;
    }
}

}  // namespace ilbm
