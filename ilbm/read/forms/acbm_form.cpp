#include <cstdint>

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

RowPath acbmRows(const FilterContext& context) {
    return withLinePalette(context, {.source = contiguousPlaneRows,
                                     .pixels = planarPixelStage(context),
                                     .readAhead = ReadAhead::planes,
                                     .rows = RawRows::planar});
}

// Every row is read from every plane, so the planes must all lie in the
// ABIT chunk; a mask plane after them is never read.
std::int32_t checkContiguousRows(FilterContext& context) {
    const IlbmReadState& state = readState(context);
    const std::int32_t planes = bmhdPlanes(state);
    const std::uint64_t planeBytes =
        static_cast<std::uint64_t>(context.planeRowBytes) * static_cast<std::uint64_t>(context.height);
    if (planeBytes * static_cast<std::uint64_t>(planes) > static_cast<std::uint64_t>(state.bodyLength))
        return FLT_ERR_BAD_FORMAT;
    context.rawRowBytes = planes * context.planeRowBytes;
    return FLT_SUCCESS;
}

// Contiguous planes are always stored plainly.
constexpr BitmapForm kAcbm{ID_ABIT, ID_ABIT, true, true, acbmRows, checkContiguousRows};

}  // namespace

std::int32_t scanAcbmForm(std::int32_t file, FilterContext& context, const IffGroup& form) {
    return scanBitmapForm(file, context, form, kAcbm);
}

}  // namespace ilbm
