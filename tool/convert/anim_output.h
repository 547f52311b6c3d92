// convert IN... OUT.anim: pictures, or every page of multi-page files and
// animations, as the frames of one FORM ANIM, through fltSaveEx.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "tool/convert/to_ilbm.h"

namespace ilbmtool {

bool hasAnimExtension(const std::string& path);

// Frames of one size, one colour map for all (their colours, or quantised
// together); `fps` frames a second. Returns a note of what was done to the
// colours ("" when nothing). Throws Failure in words for frames of another
// size or depth.
std::string convertToAnim(const std::vector<std::string>& inputs, const std::string& out, const SaveOptions& options,
                          std::uint32_t fps);

}  // namespace ilbmtool
