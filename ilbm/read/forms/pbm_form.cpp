#include "core/result_codes.h"
#include "ilbm/chunk_ids.h"
#include "ilbm/read/forms/bitmap_scan.h"
#include "ilbm/read/forms/forms.h"
#include "ilbm/read/rows/line_palette_stage.h"
#include "ilbm/read/rows/pixel_stages.h"
#include "ilbm/read/state/read_state.h"
#include "ilbm/read/rows/row_sources.h"

namespace ilbm {

namespace {

RowPath pbmRows(const FilterContext& context) {
    return withLinePalette(context, {.source = storedRowSource(context),
                                     .pixels = chunkyPixels,
                                     .readAhead = ReadAhead::storedRows,
                                     .rows = RawRows::chunky});
}

// One byte per pixel: a colour index, and nothing else is defined.
std::int32_t checkChunkyRows(FilterContext& context) {
    const IlbmReadState& state = readState(context);
    if (bmhdPlanes(state) != 8 || bmhdMasking(state) == 1) return FLT_ERR_UNSUPPORTED;
    context.rawRowBytes = context.width + (context.width & 1);
    return FLT_SUCCESS;
}

// Chunky pixels are colour indices whatever the display mode says.
constexpr BitmapForm kPbm{ID_BODY, ID_BODY_LOWER, false, false, pbmRows, checkChunkyRows};

}  // namespace

std::int32_t scanPbmForm(std::int32_t file, FilterContext& context, const IffGroup& form) {
    return scanBitmapForm(file, context, form, kPbm);
}

}  // namespace ilbm
