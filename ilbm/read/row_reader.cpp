#include "ilbm/read/row_reader.h"

#include <cstring>

#include "core/result_codes.h"
#include "host/kernel_services.h"
#include "ilbm/read/byterun1_unpack.h"
#include "ilbm/read/ham_decode.h"
#include "ilbm/read/plane_convert.h"
#include "ilbm/read/read_state.h"

namespace ilbm {

namespace {

std::int32_t widthRoundedTo4(const FilterContext& context) { return (context.width + 3) & ~3; }

void releaseIfSet(void* block) {
    if (block != nullptr) krnFree(block);
}

void closeSources(IlbmReadState& state) {
    closeBodySource(state.body);
    closePlaneSources(state.planeSources);
}

// Every compression but 0 is unpacked as ByteRun1, the only one known here.
// Packets that do not fit under another compression say that the data are
// in a scheme not known here rather than damaged; a failure to allocate or
// to read stays what it is.
std::int32_t unpackFailure(std::int32_t result, std::int32_t compression) {
    if (compression == 1 || result == FLT_ERR_NO_WORK_MEMORY || result == FLT_ERR_FILE_READ) return result;
    return FLT_ERR_UNSUPPORTED;
}

// A chunky row's first `width` bytes are its pixels; the rest of the host
// row is cleared.
void copyChunkyRow(const std::uint8_t* raw, std::int32_t width, std::uint8_t* row, std::int32_t rowBytes) {
    std::memcpy(row, raw, static_cast<std::size_t>(width));
    std::memset(row + width, 0, static_cast<std::size_t>(rowBytes - width));
}

}  // namespace

std::int32_t beginReadRows(std::int32_t file, BandParams& params) {
    FilterContext& context = *params.context;
    IlbmReadState& state = readState(context);
    const std::int32_t opened =
        state.bodyLayout == BODY_CONTIGUOUS
            ? openPlaneSources(state.planeSources, file, state.bodyOffset,
                               static_cast<std::int64_t>(context.planeRowBytes) * context.height, bmhdPlanes(state))
            : openBodySource(state.body, file, state.bodyOffset, kBodyRunsToFileEnd);
    if (opened != FLT_SUCCESS) return FLT_ERR_NO_MEMORY;
    // Chunky rows are pixels already: no planes to point at.
    if (state.bodyLayout == BODY_CHUNKY) return FLT_SUCCESS;
    const std::int32_t w4 = widthRoundedTo4(context);
    std::uint8_t* band = params.buffers->first;
    if (state.isHam) {
        state.hamPixels = static_cast<std::uint8_t**>(krnAlloc(static_cast<std::uint32_t>(w4) * sizeof(std::uint8_t*)));
        if (state.hamPixels == nullptr) {
            closeSources(state);
            return FLT_ERR_NO_MEMORY;
        }
        state.hamValues = static_cast<std::uint8_t*>(krnAlloc(static_cast<std::uint32_t>(w4)));
        if (state.hamValues == nullptr) {
            krnFree(state.hamPixels);
            state.hamPixels = nullptr;
            closeSources(state);
            return FLT_ERR_NO_MEMORY;
        }
        for (std::int32_t x = 0; x < context.width; ++x) state.hamPixels[x] = band + 3 * x;
    }
    const std::int32_t planes = bmhdPlanes(state);
    state.planeRows = static_cast<std::uint8_t**>(krnAlloc(static_cast<std::uint32_t>(planes) * sizeof(std::uint8_t*)));
    if (state.planeRows == nullptr) {
        if (state.isHam) {
            krnFree(state.hamPixels);
            krnFree(state.hamValues);
            state.hamPixels = nullptr;
            state.hamValues = nullptr;
        }
        closeSources(state);
        return FLT_ERR_NO_MEMORY;
    }
    for (std::int32_t k = 0; k < planes; ++k) state.planeRows[k] = params.buffers->second + k * context.planeRowBytes;
    return FLT_SUCCESS;
}

std::int32_t readRows(std::int32_t, BandParams& params) {
    FilterContext& context = *params.context;
    IlbmReadState& state = readState(context);
    std::uint8_t* raw = params.buffers->second;
    if (state.bodyLayout == BODY_CONTIGUOUS) {
        const std::int32_t result = takePlaneRows(state.planeSources, raw, context.planeRowBytes);
        if (result != FLT_SUCCESS) return result;
    } else if (bmhdCompression(state) != 0) {
        const std::int32_t result = unpackRow(state.body, raw, context.rawRowBytes);
        if (result != FLT_SUCCESS) return unpackFailure(result, bmhdCompression(state));
    } else {
        const std::int32_t result = takeBodyBytes(state.body, raw, context.rawRowBytes);
        if (result != FLT_SUCCESS) return result;
    }
    if (state.bodyLayout == BODY_CHUNKY) {
        copyChunkyRow(raw, context.width, params.buffers->first, context.bytesPerLine);
        return FLT_SUCCESS;
    }

    const std::int32_t planes = bmhdPlanes(state);
    if (!state.isHam) {
        planesToPixels(state.planeRows, planes, context.planeRowBytes, params.buffers->first, context.bytesPerLine);
        return FLT_SUCCESS;
    }
    planesToPixels(state.planeRows, planes, context.planeRowBytes, state.hamValues, widthRoundedTo4(context));
    const std::int32_t baseCount = state.cmapOffset != 0 ? state.cmapLength / 3 : 1 << planes;
    // The pixel addresses beginReadRows set up follow each other 3 bytes
    // apart from the start of the band, so the decoder writes the row on
    // from there.
    decodeHamRow(state.hamValues, planes, context.width, state.paletteQuads, baseCount, params.buffers->first);
    return FLT_SUCCESS;
}

std::int32_t endReadRows(BandParams& params) {
    IlbmReadState& state = readState(*params.context);
    closeSources(state);
    releaseIfSet(state.planeRows);
    state.planeRows = nullptr;
    if (state.isHam) {
        releaseIfSet(state.hamValues);
        releaseIfSet(state.hamPixels);
        releaseIfSet(state.paletteQuads);
        state.hamValues = nullptr;
        state.hamPixels = nullptr;
        state.paletteQuads = nullptr;
    }
    return FLT_SUCCESS;
}

}  // namespace ilbm
