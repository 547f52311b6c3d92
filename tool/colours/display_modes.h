// Saves in the display modes of more colours than planes: HAM6 and HAM8
// from any picture (tool/colours/ham_encode.h), and Extra-Half-Brite, whose 64
// colours are 32 and their halves.
#pragma once
#include <cstdint>
#include <string>

#include "tool/colours/colour_reduce.h"
#include "tool/base/save_image.h"
#include "tool/base/picture.h"

namespace ilbmtool {


// "ham6", "ham8", "ehb"; a usage error for anything else.
DisplayMode parseDisplayMode(const std::string& text);

// The picture as a save in `mode` (not Plain): the pixel values, the colour
// map of 2^depth entries (the base colours first for HAM) and the CAMG
// bits. An Extra-Half-Brite picture whose colours are 32 and halves of
// them stays exact; `quantised` tells whether the picture lost colours.
SaveImage planModeSave(const Picture& picture, DisplayMode mode, bool& quantised);

// Extra-Half-Brite: the 32 colours whose halves, together with them, are
// every colour of `colours`; empty when no 32 do.
std::vector<Rgb8> halfBriteBase(const std::vector<Rgb8>& colours);

}  // namespace ilbmtool
