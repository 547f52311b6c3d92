#include "ilbm/write/save_extras.h"

#include <cstring>
#include <initializer_list>

#include "core/result_codes.h"
#include "ilbm/chunk_ids.h"

namespace ilbm {

namespace {

constexpr std::uint32_t kHam = 0x800;
constexpr std::uint32_t kExtraHalfBrite = 0x80;
constexpr std::int64_t kMostChunkBytes = std::int64_t{16} << 20;

bool printableId(std::uint32_t id) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        const std::uint32_t c = (id >> shift) & 0xFFu;
        if (c < 0x20 || c > 0x7E) return false;
    }
    return true;
}

bool writtenByTheModule(std::uint32_t id) {
    for (const std::uint32_t own : {ID_FORM, ID_LIST, ID_CAT, ID_PROP, ID_BMHD, ID_CMAP, ID_CAMG, ID_BODY})
        if (id == own) return true;
    return false;
}

std::int32_t checkMode(const FltSaveExtras& extras, std::int32_t planes) {
    const bool ham = (extras.camg & kHam) != 0, halfBrite = (extras.camg & kExtraHalfBrite) != 0;
    if (ham && halfBrite) return FLT_ERR_UNSUPPORTED;
    if (ham && (planes < 5 || planes > 8)) return FLT_ERR_UNSUPPORTED;
    if (halfBrite && planes != 6) return FLT_ERR_UNSUPPORTED;
    return FLT_SUCCESS;
}

std::int32_t checkChunks(const FltSaveExtras& extras) {
    if (extras.chunkCount > 0 && extras.chunks == nullptr) return FLT_ERR_UNSUPPORTED;
    std::int64_t bytes = 0;
    for (std::uint32_t i = 0; i < extras.chunkCount; ++i) {
        const FltChunk& chunk = extras.chunks[i];
        if (!printableId(chunk.id) || writtenByTheModule(chunk.id)) return FLT_ERR_UNSUPPORTED;
        if (chunk.length > 0 && chunk.data == nullptr) return FLT_ERR_UNSUPPORTED;
        bytes += 8 + std::int64_t{chunk.length} + (chunk.length & 1);
        if (bytes > kMostChunkBytes) return FLT_ERR_UNSUPPORTED;
    }
    return FLT_SUCCESS;
}

}  // namespace

const FltSaveExtras* saveExtras(const FilterContext& context) {
    return context.extension != nullptr ? context.extension->save : nullptr;
}

bool saveAsks(const FilterContext& context, std::uint32_t field) {
    const FltSaveExtras* extras = saveExtras(context);
    return extras != nullptr && (extras->fields & field) != 0;
}

std::int32_t checkSaveExtras(const FilterContext& context) {
    const FltSaveExtras* extras = saveExtras(context);
    if (extras == nullptr) return FLT_SUCCESS;
    const std::int32_t planes = context.bitsPerPixel;
    if ((extras->fields & FLT_SAVE_ANIM) != 0) {
        // Frames of up to 8 planes in a single-image file, without a mask
        // plane (the deltas change colour planes only).
        if (extras->animFrame != FLT_ANIM_FIRST && extras->animFrame != FLT_ANIM_APPEND) return FLT_ERR_UNSUPPORTED;
        if (context.formatId != FMT_ILBM || planes > 8 || (extras->fields & FLT_SAVE_MASK_PLANE) != 0)
            return FLT_ERR_UNSUPPORTED;
    }
    if ((extras->fields & FLT_SAVE_CAMG) != 0 && checkMode(*extras, planes) != FLT_SUCCESS) return FLT_ERR_UNSUPPORTED;
    const bool transparent = (extras->fields & FLT_SAVE_TRANSPARENT) != 0;
    const bool maskPlane = (extras->fields & FLT_SAVE_MASK_PLANE) != 0;
    if (transparent && (maskPlane || planes > 8 || extras->transparentColour < 0 ||
                        static_cast<std::uint32_t>(extras->transparentColour) >= mapColours(context))) {
        return FLT_ERR_UNSUPPORTED;
    }
    if (maskPlane && extras->maskRow == nullptr) return FLT_ERR_UNSUPPORTED;
    if ((extras->fields & FLT_SAVE_ASPECT) != 0 &&
        (extras->xAspect < 1 || extras->xAspect > 255 || extras->yAspect < 1 || extras->yAspect > 255)) {
        return FLT_ERR_UNSUPPORTED;
    }
    if ((extras->fields & FLT_SAVE_CHUNKS) != 0) return checkChunks(*extras);
    return FLT_SUCCESS;
}

std::uint32_t mapColours(const FilterContext& context) {
    const std::int32_t planes = context.bitsPerPixel;
    if (planes > 8) return 0;
    if (saveAsks(context, FLT_SAVE_CAMG)) {
        const std::uint32_t camg = saveExtras(context)->camg;
        if ((camg & kHam) != 0) return 1u << (planes - 2);
    }
    return 1u << planes;
}

std::uint8_t maskingOf(const FilterContext& context) {
    if (saveAsks(context, FLT_SAVE_MASK_PLANE)) return 1;
    if (saveAsks(context, FLT_SAVE_TRANSPARENT)) return 2;
    return 0;
}

std::int64_t extraChunkBytes(const FilterContext& context) {
    std::int64_t bytes = saveAsks(context, FLT_SAVE_CAMG) ? 12 : 0;
    if (!saveAsks(context, FLT_SAVE_CHUNKS)) return bytes;
    const FltSaveExtras& extras = *saveExtras(context);
    for (std::uint32_t i = 0; i < extras.chunkCount; ++i)
        bytes += 8 + std::int64_t{extras.chunks[i].length} + (extras.chunks[i].length & 1);
    return bytes;
}

void alphaToMaskPlane(const std::uint8_t* alpha, std::int32_t width, std::uint8_t* planeRow,
                      std::int32_t planeRowBytes) {
    std::memset(planeRow, 0, static_cast<std::size_t>(planeRowBytes));
    for (std::int32_t x = 0; x < width; ++x)
        if (alpha[x] != 0) planeRow[x >> 3] = static_cast<std::uint8_t>(planeRow[x >> 3] | (0x80u >> (x & 7)));
}

}  // namespace ilbm
