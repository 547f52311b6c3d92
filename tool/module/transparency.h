// How a picture's alpha reaches the saved file: as a mask plane when asked
// (masking 1), as the transparent colour when alpha 0 falls on exactly the
// pixels of one colour (masking 2), otherwise not at all, with a note.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "tool/module/ilbm_host.h"

namespace ilbmtool {

// Sets `image.details` from `alpha` (one byte a pixel, 0 transparent;
// empty when the picture is opaque). Returns "" or the note of what was
// lost.
std::string keepAlpha(const std::vector<std::uint8_t>& alpha, bool maskPlane, SaveImage& image);

}  // namespace ilbmtool
