// The rows of an image of compression 2: its planes decoded whole from
// their VDAT chunks at message 15, then given row by row.
#pragma once
#include "ilbm/read/row_path.h"

namespace ilbm {

// The source and its begin and end; the pixel stage is the form's.
RowPath verticalRowPath(PixelStage pixels);

}  // namespace ilbm
