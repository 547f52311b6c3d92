#include "ilbm/read/row_reader.h"

#include "frame/result_codes.h"
#include "host/kernel_services.h"
#include "ilbm/read/byterun1_unpack.h"
#include "ilbm/read/ham_decode.h"
#include "ilbm/read/plane_convert.h"
#include "ilbm/read/read_state.h"

namespace {

std::int32_t widthRoundedTo4(const FilterContext& context) { return (context.width + 3) & ~3; }

void releaseIfSet(void* block) {
    if (block != nullptr) krnFree(block);
}

}  // namespace

std::int32_t beginReadRows(BandParams& params) {
    FilterContext& context = *params.context;
    IlbmReadState& state = readState(context);
    const std::int32_t w4 = widthRoundedTo4(context);
    std::uint8_t* band = params.buffers->first;
    if (state.isHam) {
        state.hamPixels = static_cast<std::uint8_t**>(krnAlloc(static_cast<std::uint32_t>(w4) * sizeof(std::uint8_t*)));
        if (state.hamPixels == nullptr) return FLT_ERR_NO_MEMORY;
        state.hamValues = static_cast<std::uint8_t*>(krnAlloc(static_cast<std::uint32_t>(w4)));
        if (state.hamValues == nullptr) {
            krnFree(state.hamPixels);
            state.hamPixels = nullptr;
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
        return FLT_ERR_NO_MEMORY;
    }
    for (std::int32_t k = 0; k < planes; ++k) state.planeRows[k] = params.buffers->second + k * context.planeRowBytes;
    return FLT_SUCCESS;
}

std::int32_t readRows(std::int32_t file, BandParams& params) {
    FilterContext& context = *params.context;
    IlbmReadState& state = readState(context);
    std::uint8_t* raw = params.buffers->second;
    if (bmhdCompression(state) != 0) {
        const std::int32_t result = unpackRow(context, file, raw, context.rawRowBytes);
        if (result != FLT_SUCCESS) return result;
    } else if (krnRead(file, raw, context.rawRowBytes) != context.rawRowBytes) {
        return FLT_ERR_FILE_READ;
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
