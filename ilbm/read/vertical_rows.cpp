#include "ilbm/read/vertical_rows.h"

#include <cstring>

#include "core/result_codes.h"
#include "host/kernel_services.h"
#include "iff/iff_walk.h"
#include "ilbm/chunk_ids.h"
#include "ilbm/read/held_data.h"
#include "ilbm/read/read_state.h"
#include "ilbm/read/vertical_rle.h"

namespace ilbm {

namespace {

// Plane k of the image, decoded from the k-th VDAT chunk of the BODY (the
// mask, when there is one, is a plane too). The BODY's other chunks are
// stepped over; fewer VDAT chunks than planes is damage.
std::int32_t decodePlanes(std::int32_t file, FilterContext& context, std::uint8_t* planes, std::int32_t count) {
    const IlbmReadState& state = readState(context);
    const std::int64_t planeBytes = static_cast<std::int64_t>(context.planeRowBytes) * context.height;
    const IffGroup body{state.bodyOffset, state.bodyOffset + state.bodyLength};
    std::int32_t cursor = body.start;
    std::int32_t decoded = 0;
    IffChunk chunk{};
    while (decoded < count) {
        const std::int32_t stepped = iffNextChunk(file, body, cursor, chunk);
        if (stepped == IFF_END) return FLT_ERR_BAD_FORMAT;
        if (stepped < 0) return stepped == FLT_ERR_FILE_SEEK ? stepped : FLT_ERR_BAD_FORMAT;
        if (chunk.id != ID_VDAT) continue;
        const auto length = static_cast<std::int32_t>(chunk.length);
        auto* data = static_cast<std::uint8_t*>(krnAlloc(static_cast<std::uint32_t>(length > 0 ? length : 1)));
        if (data == nullptr) return FLT_ERR_NO_MEMORY;
        std::int32_t result = iffReadAt(file, chunk.data, data, length);
        if (result == FLT_SUCCESS)
            result = decodeVerticalPlane(data, length, planes + decoded * planeBytes, context.planeRowBytes,
                                         context.height);
        krnFree(data);
        if (result != FLT_SUCCESS) return result;
        ++decoded;
    }
    return FLT_SUCCESS;
}

std::int32_t beginVertical(std::int32_t file, FilterContext& context, std::uint8_t*) {
    IlbmReadState& state = readState(context);
    const std::int32_t count = context.planeRowBytes > 0 ? context.rawRowBytes / context.planeRowBytes : 0;
    const std::int64_t bytes = static_cast<std::int64_t>(context.rawRowBytes) * context.height;
    if (bytes > 0x7FFFFFFF) return FLT_ERR_NO_MEMORY;
    state.heldData = static_cast<std::uint8_t*>(krnAlloc(static_cast<std::uint32_t>(bytes > 0 ? bytes : 1)));
    if (state.heldData == nullptr) return FLT_ERR_NO_MEMORY;
    state.heldLength = static_cast<std::int32_t>(bytes);
    state.heldAt = 0;
    return decodePlanes(file, context, state.heldData, count);
}

// Row y: plane k's row y into the raw row, where an interleaved row has it.
std::int32_t verticalRows(std::int32_t, FilterContext& context, std::uint8_t* raw) {
    IlbmReadState& state = readState(context);
    const std::int32_t count = context.planeRowBytes > 0 ? context.rawRowBytes / context.planeRowBytes : 0;
    const std::int64_t planeBytes = static_cast<std::int64_t>(context.planeRowBytes) * context.height;
    const std::int32_t y = state.heldAt;
    if (y >= context.height) return FLT_ERR_BAD_FORMAT;
    for (std::int32_t k = 0; k < count; ++k) {
        std::memcpy(raw + static_cast<std::int64_t>(k) * context.planeRowBytes,
                    state.heldData + k * planeBytes + static_cast<std::int64_t>(y) * context.planeRowBytes,
                    static_cast<std::size_t>(context.planeRowBytes));
    }
    state.heldAt = y + 1;
    return FLT_SUCCESS;
}

}  // namespace

RowPath verticalRowPath(PixelStage pixels) {
    return {verticalRows, pixels, nullptr, beginVertical, releaseImageData};
}

}  // namespace ilbm
