#include "ilbm/read/rows/alpha_rows.h"

#include <cstring>

#include "core/result_codes.h"
#include "host/kernel_services.h"
#include "ilbm/read/state/read_state.h"

namespace ilbm {

namespace {

bool hostAsksAlpha(const FilterContext& context) {
    return context.extension != nullptr && context.extension->load != nullptr &&
           context.extension->load->alpha != nullptr;
}

// Where this page's alpha comes from on the path FLTMSG_BEGIN_READ_ROWS chose.
AlphaSource alphaSourceFor(const FilterContext& context) {
    const IlbmReadState& state = readState(context);
    const std::uint32_t fields = context.details.fields;
    if ((fields & FLT_DETAIL_MASK_PLANE) != 0) {
        // Only the stored rows keep the mask plane; frames decoded from
        // deltas, and contiguous planes, have none.
        const RowPath& path = state.rowPath;
        const bool stored = path.readAhead == ReadAhead::storedRows && path.rows == RawRows::planar;
        return stored ? ALPHA_MASK_PLANE : ALPHA_NONE;
    }
    if ((fields & FLT_DETAIL_TRANSPARENT) == 0) return ALPHA_NONE;
    if (state.isHam || state.hasLinePalette) return ALPHA_STORED_VALUES;
    return context.bitsPerPixel >= 1 && context.bitsPerPixel <= 8 ? ALPHA_HOST_INDICES : ALPHA_NONE;
}

// 0 where a field of `bits` bits (1 to 8, most significant bit first) is
// `colour`, 255 elsewhere.
void transparentFields(const std::uint8_t* fields, std::int32_t bits, std::int32_t colour, std::int32_t width,
                       std::uint8_t* alpha) {
    if (bits == 8) {
        for (std::int32_t x = 0; x < width; ++x) alpha[x] = fields[x] == colour ? 0 : 255;
        return;
    }
    const auto size = static_cast<std::uint32_t>(bits);
    const std::uint32_t fieldMask = (1u << size) - 1;
    for (std::int32_t x = 0; x < width; ++x) {
        // A field may straddle two bytes (3, 5, 6 and 7 bits).
        const std::uint32_t bit = static_cast<std::uint32_t>(x) * size;
        std::uint32_t pair = static_cast<std::uint32_t>(fields[bit >> 3]) << 8;
        if ((bit & 7) + size > 8) pair |= fields[(bit >> 3) + 1];
        const std::uint32_t value = pair >> (16 - size - (bit & 7)) & fieldMask;
        alpha[x] = value == static_cast<std::uint32_t>(colour) ? 0 : 255;
    }
}

}  // namespace

std::int32_t beginAlphaRows(FilterContext& context) {
    IlbmReadState& state = readState(context);
    state.alphaRow = nullptr;
    state.alphaSource = ALPHA_NONE;
    context.alphaRow = nullptr;
    if (!hostAsksAlpha(context) || context.width < 1) return FLT_SUCCESS;
    const AlphaSource source = alphaSourceFor(context);
    if (source == ALPHA_NONE) return FLT_SUCCESS;
    state.alphaRow = static_cast<std::uint8_t*>(krnAlloc(static_cast<std::uint32_t>(context.width)));
    if (state.alphaRow == nullptr) return FLT_ERR_NO_MEMORY;
    state.alphaSource = source;
    context.alphaRow = state.alphaRow;
    return FLT_SUCCESS;
}

void fillAlphaRow(FilterContext& context, const std::uint8_t* raw, const std::uint8_t* hostRow) {
    IlbmReadState& state = readState(context);
    std::uint8_t* alpha = state.alphaRow;
    if (alpha == nullptr) return;
    const std::int32_t width = context.width;
    switch (state.alphaSource) {
        case ALPHA_MASK_PLANE: {
            // A set bit is a pixel of the image, most significant bit first.
            const std::uint8_t* mask = raw + bmhdPlanes(state) * context.planeRowBytes;
            for (std::int32_t x = 0; x < width; ++x)
                alpha[x] = (mask[x >> 3] >> (7 - (x & 7)) & 1) != 0 ? 255 : 0;
            return;
        }
        case ALPHA_STORED_VALUES:
            // Packed as the planes give them, or a byte each for chunky rows.
            transparentFields(state.valueRow, state.rowPath.rows == RawRows::chunky ? 8 : bmhdPlanes(state),
                              context.details.transparentColour, width, alpha);
            return;
        case ALPHA_HOST_INDICES:
            transparentFields(hostRow, context.bitsPerPixel, context.details.transparentColour, width, alpha);
            return;
        default: std::memset(alpha, 255, static_cast<std::size_t>(width));
    }
}

void endAlphaRows(FilterContext& context) {
    IlbmReadState& state = readState(context);
    if (state.alphaRow != nullptr) krnFree(state.alphaRow);
    state.alphaRow = nullptr;
    state.alphaSource = ALPHA_NONE;
    context.alphaRow = nullptr;
}

}  // namespace ilbm
