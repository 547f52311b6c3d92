#pragma once
#include <cstdint>

#include "ilbm/read/body_source.h"

namespace ilbm {

// Unpacks exactly one ByteRun1 row of `rowLength` bytes from the source's
// next byte into `destination`, and leaves the source on the first byte the
// row did not use: the next row's first control byte, a refused packet's
// control byte, or after the last byte when the data ran out.
std::int32_t unpackRow(BodySource& source, std::uint8_t* destination, std::int32_t rowLength);

// Unpacks one row of `planeRows` plane rows of `planeRowBytes` bytes, each
// from packets of its own: a packet that runs past the end of its plane row
// is cut there and the rest of it dropped (a literal's bytes skipped). For
// rows whose stream runs past the row as a whole. Leaves the source on the
// next row's first control byte, or as unpackRow after a failure; the
// bytes of the row not produced are 0.
std::int32_t unpackRowByPlaneRows(BodySource& source, std::uint8_t* destination, std::int32_t planeRowBytes,
                                  std::int32_t planeRows);

}  // namespace ilbm
