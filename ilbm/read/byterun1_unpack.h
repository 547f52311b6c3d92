#pragma once
#include <cstdint>

#include "core/filter_context.h"

namespace ilbm {

// Unpacks exactly one ByteRun1 row of `rowLength` bytes from the file's
// current position into `destination`, and leaves the position on the
// first byte the row did not use.
std::int32_t unpackRow(const FilterContext& context, std::int32_t file, std::uint8_t* destination,
                       std::int32_t rowLength);

// The same, reading no more than `bytesLeft` bytes (the rest of the BODY),
// which is then lowered by the bytes the row used. A row that needs more
// fails as a row whose bytes end: FLT_ERR_CORRUPT_DATA, or
// FLT_ERR_UNEXPECTED_EOF when none were left.
std::int32_t unpackRowWithin(const FilterContext& context, std::int32_t file, std::uint8_t* destination,
                             std::int32_t rowLength, std::int32_t& bytesLeft);

}  // namespace ilbm
