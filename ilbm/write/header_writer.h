#pragma once
#include <cstdint>

#include "core/filter_context.h"

namespace ilbm {

// Message 2: the size of IlbmWriteState into *sizeOut.
std::int32_t writeStateSize(std::int32_t* sizeOut);
// Message 4: the context of a save from the request and its bitmap.
std::int32_t prepareWrite(PrepareParams& params);
// Message 5: "FORM", room for its length, "ILBM" and the BMHD chunk.
std::int32_t writeHeader(std::int32_t file, FilterContext& context);
// Message 9: the CMAP chunk at depths up to 8; nothing above.
std::int32_t writePalette(std::int32_t file, ColorTableParams& params);
// Bytes from the "FORM" id to the end of the CMAP chunk (of BMHD above 8
// bits): where the BODY chunk of an image starts, counted from its FORM.
std::int32_t imageHeaderBytes(const FilterContext& context);

}  // namespace ilbm
