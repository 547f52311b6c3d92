// The rows of an image of compression 2: its planes decoded whole from
// their VDAT chunks at FLTMSG_BEGIN_READ_ROWS, then given row by row.
#pragma once
#include "ilbm/read/state/row_path.h"

namespace ilbm {

// The source and its begin and end; the pixel stage is the form's.
RowPath verticalRowPath(PixelStage pixels);

}  // namespace ilbm
