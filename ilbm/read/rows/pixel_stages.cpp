#include "ilbm/read/rows/pixel_stages.h"

#include <cstring>

#include "ilbm/read/decode/ham_decode.h"
#include "ilbm/read/decode/plane_convert.h"
#include "ilbm/read/state/read_state.h"
#include "ilbm/read/state/row_path.h"

namespace ilbm {

// The plane stages read the raw row through the plane row pointers of
// FLTMSG_BEGIN_READ_ROWS, which point into it.
void planePixels(FilterContext& context, const std::uint8_t*, std::uint8_t* row) {
    IlbmReadState& state = readState(context);
    planesToPixels(state.planeRows, bmhdPlanes(state), context.planeRowBytes, row, context.bytesPerLine);
}

void hamPixels(FilterContext& context, const std::uint8_t*, std::uint8_t* row) {
    IlbmReadState& state = readState(context);
    const std::int32_t planes = bmhdPlanes(state);
    planesToPixels(state.planeRows, planes, context.planeRowBytes, state.valueRow, widthRoundedTo4(context));
    const std::int32_t baseCount = state.paletteCount;
    // The decoder writes the row's RGB triples one after the other from
    // the start of the band.
    decodeHamRow(state.valueRow, planes, context.width, state.paletteQuads, baseCount, row);
}

void chunkyPixels(FilterContext& context, const std::uint8_t* raw, std::uint8_t* row) {
    std::memcpy(row, raw, static_cast<std::size_t>(context.width));
    std::memset(row + context.width, 0, static_cast<std::size_t>(context.bytesPerLine - context.width));
}

PixelStage planarPixelStage(const FilterContext& context) {
    return readState(context).isHam ? hamPixels : planePixels;
}

}  // namespace ilbm
