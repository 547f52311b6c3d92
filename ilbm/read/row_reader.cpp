#include "ilbm/read/row_reader.h"

#include "core/result_codes.h"
#include "host/kernel_services.h"
#include "ilbm/read/rows/alpha_rows.h"
#include "ilbm/read/colours/line_palette.h"
#include "ilbm/read/rows/line_palette_stage.h"
#include "ilbm/read/rows/pixel_stages.h"
#include "ilbm/read/state/read_state.h"
#include "ilbm/read/rows/row_sources.h"

namespace ilbm {

namespace {

void releaseIfSet(void* block) {
    if (block != nullptr) krnFree(block);
}

// The palette stage's table of the current line, from the colour table
// before line 0.
std::int32_t beginLinePaletteStage(IlbmReadState& state) {
    state.linePalette = static_cast<LinePalette*>(krnAlloc(sizeof(LinePalette)));
    if (state.linePalette == nullptr) return FLT_ERR_NO_MEMORY;
    beginLinePalette(*state.linePalette, state.paletteQuads, state.paletteCount, state.lineChanges,
                     state.isExtraHalfBrite != 0);
    return FLT_SUCCESS;
}

// The row stages' own structures, the read-ahead among them.
std::int32_t beginRowStages(std::int32_t file, BandParams& params) {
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
    const bool rgbRows = state.isHam || state.hasLinePalette;
    if (state.hasLinePalette) {
        const std::int32_t result = beginLinePaletteStage(state);
        if (result != FLT_SUCCESS) return result;
    }
    const std::int32_t w4 = widthRoundedTo4(context);
    // Chunky rows are pixels already: no planes to point at; a per-line
    // palette keeps their values aside.
    if (state.rowPath.rows == RawRows::chunky) {
        if (!state.hasLinePalette) return FLT_SUCCESS;
        state.valueRow = static_cast<std::uint8_t*>(krnAlloc(static_cast<std::uint32_t>(w4)));
        return state.valueRow != nullptr ? FLT_SUCCESS : FLT_ERR_NO_MEMORY;
    }
    // Only planar rows are read through plane pointers; true-colour rows
    // are pixels already.
    if (!state.hasLinePalette && state.rowPath.rows != RawRows::planar) return FLT_SUCCESS;
    if (rgbRows) {
        state.valueRow = static_cast<std::uint8_t*>(krnAlloc(static_cast<std::uint32_t>(w4)));
        if (state.valueRow == nullptr) return FLT_ERR_NO_MEMORY;
    }
    const std::int32_t planes = bmhdPlanes(state);
    state.planeRows = static_cast<std::uint8_t**>(krnAlloc(static_cast<std::uint32_t>(planes) * sizeof(std::uint8_t*)));
    if (state.planeRows == nullptr) {
        if (rgbRows) {
            krnFree(state.valueRow);
            state.valueRow = nullptr;
        }
        return FLT_ERR_NO_MEMORY;
    }
    for (std::int32_t k = 0; k < planes; ++k) state.planeRows[k] = params.buffers->second + k * context.planeRowBytes;
    return FLT_SUCCESS;
}

}  // namespace

std::int32_t beginReadRows(std::int32_t file, BandParams& params) {
    // FLTMSG_END_READ_ROWS releases whatever a failed begin left.
    readState(*params.context).alphaRow = nullptr;
    const std::int32_t begun = beginRowStages(file, params);
    return begun == FLT_SUCCESS ? beginAlphaRows(*params.context) : begun;
}

std::int32_t readRows(std::int32_t file, BandParams& params) {
    FilterContext& context = *params.context;
    IlbmReadState& state = readState(context);
    const RowPath& path = state.rowPath;
    const std::int32_t result = path.source(file, context, params.buffers->second);
    if (result != FLT_SUCCESS) return result;
    path.pixels(context, params.buffers->second, params.buffers->first);
    if (path.palette != nullptr) path.palette(context, state.rowIndex, params.buffers->first);
    fillAlphaRow(context, params.buffers->second, params.buffers->first);
    ++state.rowIndex;
    return FLT_SUCCESS;
}

std::int32_t endReadRows(BandParams& params) {
    IlbmReadState& state = readState(*params.context);
    endAlphaRows(*params.context);
    if (state.rowPath.end != nullptr) state.rowPath.end(*params.context);
    endRowSource(*params.context);
    releaseIfSet(state.planeRows);
    state.planeRows = nullptr;
    releaseIfSet(state.linePalette);
    state.linePalette = nullptr;
    releaseLineChanges(state.lineChanges);
    if (state.isHam || state.hasLinePalette) {
        releaseIfSet(state.valueRow);
        releaseIfSet(state.paletteQuads);
        state.valueRow = nullptr;
        state.paletteQuads = nullptr;
    }
    return FLT_SUCCESS;
}

}  // namespace ilbm
