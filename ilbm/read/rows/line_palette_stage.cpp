#include "ilbm/read/rows/line_palette_stage.h"

#include <cstring>

#include "ilbm/read/colours/line_palette.h"
#include "ilbm/read/decode/plane_convert.h"
#include "ilbm/read/state/read_state.h"

namespace ilbm {

namespace {

// The row's values into valueRow: the planes' p-bit fields, or the chunky
// bytes as they are.
void planeValues(FilterContext& context, const std::uint8_t*, std::uint8_t*) {
    IlbmReadState& state = readState(context);
    planesToPixels(state.planeRows, bmhdPlanes(state), context.planeRowBytes, state.valueRow, widthRoundedTo4(context));
}

void chunkyValues(FilterContext& context, const std::uint8_t* raw, std::uint8_t*) {
    std::memcpy(readState(context).valueRow, raw, static_cast<std::size_t>(context.width));
}

void lineColours(FilterContext& context, std::int32_t y, std::uint8_t* row) {
    IlbmReadState& state = readState(context);
    const std::int32_t planes = state.rowPath.rows == RawRows::chunky ? 8 : bmhdPlanes(state);
    lineRowToRgb(*state.linePalette, y, state.valueRow, planes, context.width, state.isHam != 0, row);
}

}  // namespace

RowPath withLinePalette(const FilterContext& context, RowPath path) {
    if (!readState(context).hasLinePalette) return path;
    path.pixels = path.rows == RawRows::chunky ? chunkyValues : planeValues;
    path.palette = lineColours;
    return path;
}

}  // namespace ilbm
