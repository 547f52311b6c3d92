#include "ilbm/chunk_ids.h"
#include "ilbm/read/forms/bitmap_scan.h"
#include "ilbm/read/forms/forms.h"
#include "ilbm/read/line_palette_stage.h"
#include "ilbm/read/pixel_stages.h"
#include "ilbm/read/read_state.h"
#include "ilbm/read/row_sources.h"
#include "ilbm/read/vertical_rows.h"

namespace ilbm {

namespace {

RowPath ilbmRows(const FilterContext& context) {
    // Compression 2: each plane from its own VDAT chunk, decoded whole.
    if (bmhdCompression(readState(context)) == 2)
        return withLinePalette(context, verticalRowPath(planarPixelStage(context)));
    return withLinePalette(context, {interleavedRowSource(context), planarPixelStage(context), nullptr});
}

constexpr BitmapForm kIlbm{ID_BODY, ID_BODY_LOWER, true, false, ilbmRows, nullptr, true};

}  // namespace

std::int32_t scanIlbmForm(std::int32_t file, FilterContext& context, const IffGroup& form) {
    return scanBitmapForm(file, context, form, kIlbm);
}

}  // namespace ilbm
