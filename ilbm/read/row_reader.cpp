#include "ilbm/read/row_reader.h"

#include "core/result_codes.h"
#include "host/kernel_services.h"
#include "ilbm/read/pixel_stages.h"
#include "ilbm/read/read_state.h"
#include "ilbm/read/row_sources.h"

namespace ilbm {

namespace {

std::int32_t widthRoundedTo4(const FilterContext& context) { return (context.width + 3) & ~3; }

void releaseIfSet(void* block) {
    if (block != nullptr) krnFree(block);
}

}  // namespace

std::int32_t beginReadRows(std::int32_t file, BandParams& params) {
    FilterContext& context = *params.context;
    IlbmReadState& state = readState(context);
    // The path is chosen here once; every row runs it as it is.
    state.rowPath = state.chooseRowPath(context);
    // The read-ahead of the stored rows first: a path's own beginning may
    // decode stored rows too.
    if (beginRowSource(file, context) != FLT_SUCCESS) return FLT_ERR_NO_MEMORY;
    if (state.rowPath.begin != nullptr) {
        const std::int32_t begun = state.rowPath.begin(file, context, params.buffers->second);
        if (begun != FLT_SUCCESS) return begun;
    }
    // Only the plane stages read plane rows; chunky and true-colour rows
    // are pixels already.
    if (state.rowPath.pixels != planePixels && state.rowPath.pixels != hamPixels) return FLT_SUCCESS;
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
    const RowPath& path = state.rowPath;
    const std::int32_t result = path.source(file, context, params.buffers->second);
    if (result != FLT_SUCCESS) return result;
    path.pixels(context, params.buffers->second, params.buffers->first);
    if (path.palette != nullptr) path.palette(context, state.rowIndex, params.buffers->first);
    ++state.rowIndex;
    return FLT_SUCCESS;
}

std::int32_t endReadRows(BandParams& params) {
    IlbmReadState& state = readState(*params.context);
    if (state.rowPath.end != nullptr) state.rowPath.end(*params.context);
    endRowSource(*params.context);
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
