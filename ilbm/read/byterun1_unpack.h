#pragma once
#include <cstdint>

#include "ilbm/read/body_source.h"

namespace ilbm {

// Unpacks exactly one ByteRun1 row of `rowLength` bytes from the source's
// next byte into `destination`, and leaves the source on the first byte the
// row did not use: the next row's first control byte, a refused packet's
// control byte, or after the last byte when the data ran out.
std::int32_t unpackRow(BodySource& source, std::uint8_t* destination, std::int32_t rowLength);

}  // namespace ilbm
