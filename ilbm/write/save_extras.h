// What a save's host asked the file to say beyond its rows (fltSaveEx's
// FltSaveExtras): the display mode, masking, the pixel aspect and chunks
// of its own. A plain save asks nothing, and each query answers as for a
// plain file.
#pragma once
#include <cstdint>

#include "core/filter_context.h"

namespace ilbm {

// The host's record, null for a plain save.
const FltSaveExtras* saveExtras(const FilterContext& context);
// Whether the host asked for `field` (an FLT_SAVE_* bit).
bool saveAsks(const FilterContext& context, std::uint32_t field);

// FLT_SUCCESS when the record can be written at this depth, otherwise
// FLT_ERR_UNSUPPORTED: HAM outside 5 to 8 planes, Extra-Half-Brite outside
// 6, both at once; a transparent colour outside the colour map, or with a
// mask plane, or at 24 bits; a mask plane without its source; an aspect
// outside 1 to 255; a chunk without data, with an id that is not four
// printable characters, or one the module writes itself (FORM, LIST, CAT,
// PROP, BMHD, CMAP, CAMG, BODY); chunks of more than 16 MiB together.
std::int32_t checkSaveExtras(const FilterContext& context);

// Colours the CMAP holds: 2^planes, 2^(planes - 2) for HAM, none above 8
// planes. Extra-Half-Brite keeps all 64: readers show the stored upper 32
// where a map has them, and make halves of their own only for a short map.
std::uint32_t mapColours(const FilterContext& context);
// BMHD's masking byte: 0 none, 1 mask plane, 2 transparent colour.
std::uint8_t maskingOf(const FilterContext& context);
// Bytes of the chunks asked for besides BMHD, CMAP and BODY (CAMG and the
// host's), headers and pad bytes included.
std::int64_t extraChunkBytes(const FilterContext& context);

// The bits of one row's mask plane from its alpha: bit set where alpha is
// not 0, most significant bit first; the plane row's bits past `width`
// stay clear.
void alphaToMaskPlane(const std::uint8_t* alpha, std::int32_t width, std::uint8_t* planeRow,
                      std::int32_t planeRowBytes);

}  // namespace ilbm
