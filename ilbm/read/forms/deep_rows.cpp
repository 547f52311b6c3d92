#include "ilbm/read/forms/deep_rows.h"

#include "core/result_codes.h"
#include "ilbm/read/deep/deep_pixels.h"
#include "ilbm/read/rows/held_data.h"
#include "ilbm/read/state/read_state.h"
#include "ilbm/read/rows/row_sources.h"

namespace ilbm {

namespace {

void deepPixels(FilterContext& context, const std::uint8_t* raw, std::uint8_t* row) {
    deepRowToHost(readState(context).deep.layout, raw, row, context.bytesPerLine);
}

// Rows are read as the file holds them; only the compression is looked at
// here, so that a description succeeds for a compression the rows refuse.
std::int32_t beginStoredRows(std::int32_t, FilterContext& context, std::uint8_t*) {
    return checkDeepLayout(readState(context).deep.layout);
}

std::int32_t beginTvdcRows(std::int32_t file, FilterContext& context, std::uint8_t*) {
    const IlbmReadState& state = readState(context);
    const std::int32_t checked = checkDeepLayout(state.deep.layout);
    if (checked != FLT_SUCCESS) return checked;
    if (!state.deep.hasTvdcTable) return FLT_ERR_BAD_FORMAT;
    return holdImageData(file, context);
}

std::int32_t tvdcRows(std::int32_t, FilterContext& context, std::uint8_t* raw) {
    IlbmReadState& state = readState(context);
    return decodeTvdcRow(state.deep.layout, state.deep.tvdcTable, state.heldData, state.heldLength, &state.heldAt, raw);
}

// Rows from the BODY's read-ahead, plain or packed.
RowPath storedDeepRows(RowSource source) {
    return {.source = source, .pixels = deepPixels, .begin = beginStoredRows, .readAhead = ReadAhead::storedRows,
            .rows = RawRows::pixels};
}

}  // namespace

RowPath deepRowPath(const FilterContext& context) {
    const IlbmReadState& state = readState(context);
    switch (state.deep.layout.compression) {
        case DEEP_NONE: return storedDeepRows(plainRows);
        case DEEP_RUN_LENGTH: return storedDeepRows(byteRun1Rows);
        case DEEP_TVDC:
            return {.source = tvdcRows, .pixels = deepPixels, .begin = beginTvdcRows, .end = releaseImageData,
                    .readAhead = ReadAhead::none, .rows = RawRows::pixels};
        // Refused when the rows begin.
        default: return storedDeepRows(plainRows);
    }
}

}  // namespace ilbm
