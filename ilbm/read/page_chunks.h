// The chunks of a page that are no part of its pixels (texts, colour
// cycling, the brush's handle, the display mode...), handed as stored to a
// host that asks for them.
#pragma once
#include <cstdint>

#include "core/filter_context.h"

namespace ilbm {

// Whether the reader turns chunk `id` into the page's pixels or colours
// (the header, colour maps, image data, per-line palettes, a frame's
// delta), so that it is not one to hand over.
bool isPixelChunk(std::uint32_t id);

// FLTMSG_READ_CHUNKS: every other chunk of the page's form, in file order, to the
// host's chunk sink; groups nested in the form are stepped over. The
// sink's answer other than 1 ends the walk and is the result.
std::int32_t handPageChunks(std::int32_t file, FilterContext& context);

}  // namespace ilbm
