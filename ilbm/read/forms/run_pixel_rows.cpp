#include "ilbm/read/forms/run_pixel_rows.h"

#include <cstring>

#include "core/result_codes.h"
#include "ilbm/read/rows/held_data.h"
#include "ilbm/read/state/read_state.h"
#include "ilbm/read/rgbn/run_pixels.h"

namespace ilbm {

namespace {

// Compression 4 is the run-length words; any other is not known here.
std::int32_t beginRuns(std::int32_t file, FilterContext& context, std::uint8_t*) {
    IlbmReadState& state = readState(context);
    if (bmhdCompression(state) != 4) return FLT_ERR_UNSUPPORTED;
    state.rgbn.stream = RunPixelStream{};
    return holdImageData(file, context);
}

std::int32_t runRows(std::int32_t, FilterContext& context, std::uint8_t* raw) {
    IlbmReadState& state = readState(context);
    const std::int32_t result =
        decodeRunPixelRow(state.rgbn.form, state.heldData, state.heldLength, state.rgbn.stream, raw, context.width);
    return result;
}

void bgrPixels(FilterContext& context, const std::uint8_t* raw, std::uint8_t* row) {
    const std::int32_t used = 3 * context.width;
    std::memcpy(row, raw, static_cast<std::size_t>(used));
    std::memset(row + used, 0, static_cast<std::size_t>(context.bytesPerLine - used));
}

}  // namespace

RowPath runPixelRowPath(const FilterContext&) {
    return {.source = runRows, .pixels = bgrPixels, .begin = beginRuns, .end = releaseImageData,
            .readAhead = ReadAhead::none, .rows = RawRows::pixels};
}

}  // namespace ilbm
