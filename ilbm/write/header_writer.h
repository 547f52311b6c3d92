#pragma once
#include <cstdint>

#include "core/filter_context.h"

namespace ilbm {

// FLTMSG_WRITE_STATE_SIZE: the size of IlbmWriteState into *sizeOut.
std::int32_t writeStateSize(std::int32_t* sizeOut);
// FLTMSG_PREPARE_WRITE: the context of a save from the request and its bitmap.
std::int32_t prepareWrite(PrepareParams& params);
// FLTMSG_WRITE_HEADER: "FORM", room for its length, "ILBM" and the BMHD chunk.
std::int32_t writeHeader(std::int32_t file, FilterContext& context);
// FLTMSG_WRITE_PALETTE: the CMAP chunk at depths up to 8; nothing above.
std::int32_t writePalette(std::int32_t file, ColorTableParams& params);
// Bytes from the "FORM" id to the end of the CMAP chunk (of BMHD above 8
// bits): where the BODY chunk of an image starts, counted from its FORM.
std::int32_t imageHeaderBytes(const FilterContext& context);

}  // namespace ilbm
