#pragma once
#include <cstdint>

#include "core/filter_context.h"

namespace ilbm {

// Unpacks exactly one ByteRun1 row of `rowLength` bytes from the file's
// current position into `destination`, and leaves the position on the
// first byte the row did not use.
std::int32_t unpackRow(const FilterContext& context, std::int32_t file, std::uint8_t* destination,
                       std::int32_t rowLength);

}  // namespace ilbm
