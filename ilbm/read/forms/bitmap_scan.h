// The chunk scan the bitmap forms share (ILBM, PBM, ACBM): BMHD first, then
// CMAP and CAMG up to the chunk of image data, which ends the scan.
#pragma once
#include <cstdint>

#include "core/filter_context.h"
#include "iff/iff_walk.h"
#include "ilbm/read/row_path.h"

namespace ilbm {

struct BitmapForm {
    std::uint32_t dataId;          // the chunk of image data
    std::uint32_t dataIdLower;     // the same, as some writers spell it
    bool displayModes;             // CAMG's HAM and half-bright apply
    bool alwaysPlain;              // the data are never packed, whatever the BMHD says
    RowPathChoice chooseRowPath;   // the form's rows, chosen at message 15
    // Checks what the form asks of its rows and sets their length when they
    // are not interleaved planes; null for none.
    std::int32_t (*checkRows)(FilterContext& context);
    bool verticalRuns = false;     // compression 2 is the VDAT chunks' vertical run-length words
};

// Scans the chunks of `form`, records the BMHD, the CMAP and BODY positions
// and the modes in the read state, and fills the context (rows taken as
// interleaved planes, the mask plane included, unless the form's
// `checkRows` says otherwise).
std::int32_t scanBitmapForm(std::int32_t file, FilterContext& context, const IffGroup& form, const BitmapForm& kind);

}  // namespace ilbm
