// ilbmtoppm starts every HAM row from black; the display, and the module,
// from colour 0. A copy of a HAM file whose rows begin with one extra pixel
// of colour 0 makes ilbmtoppm's picture, from its column 1 on, the
// picture the display shows of the file.
#pragma once
#include <optional>

#include "tests/support/ilbm_builder.h"

namespace ilbmtest {

// For a FORM ILBM with the HAM bit in its CAMG: the copy, one pixel wider,
// its rows stored plainly (ByteRun1 rows unpacked as one stream each), each
// plane row moved one pixel to the right behind a 0 bit. Nothing for any
// other file.
std::optional<Bytes> withColour0Column(const Bytes& file);

}  // namespace ilbmtest
