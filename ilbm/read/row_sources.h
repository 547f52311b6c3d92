// Source stages: where a row's bytes come from. Each takes them from a
// read-ahead of the image data (the BODY, or ABIT) that the chunk scan
// found, which reads no byte past their end, and a row the data end
// inside fails.
#pragma once
#include <cstdint>

#include "core/filter_context.h"
#include "ilbm/read/body_source.h"
#include "ilbm/read/row_path.h"

namespace ilbm {

// Rows stored as they are, one after the other.
std::int32_t plainRows(std::int32_t file, FilterContext& context, std::uint8_t* raw);
// Rows packed with ByteRun1 (and any compression above 1, unpacked alike).
std::int32_t byteRun1Rows(std::int32_t file, FilterContext& context, std::uint8_t* raw);
// Rows of interleaved plane rows packed with ByteRun1. A row whose
// stream runs past the row (a packet crossing the end of its last plane
// row) is decoded again plane row by plane row, each packet cut at the end
// of its plane row; a row whose stream fits keeps packets that cross plane
// rows.
std::int32_t planeRowRunOnRows(std::int32_t file, FilterContext& context, std::uint8_t* raw);
// Whole planes one after the other: row y is gathered plane by plane.
std::int32_t contiguousPlaneRows(std::int32_t file, FilterContext& context, std::uint8_t* raw);

// The plain or packed source, as the BMHD's compression says.
RowSource storedRowSource(const FilterContext& context);
// The same for rows of interleaved plane rows (planeRowRunOnRows packed).
RowSource interleavedRowSource(const FilterContext& context);

// The read-ahead stored rows (plainRows, byteRun1Rows) take their bytes
// from, over the `length` bytes of image data at `start`; the file's
// position must be on `start` when the first row is taken.
// FLT_ERR_NO_MEMORY when it cannot be had.
std::int32_t openStoredRows(BodySource& source, std::int32_t file, std::int32_t start, std::int32_t length);

// Message 15, once the path is chosen: the read-ahead its source takes the
// image data from: one per plane for contiguous planes, `state.body` for
// stored rows, none for the sources that read the data their own way.
// FLT_ERR_NO_MEMORY when it cannot be had.
std::int32_t beginRowSource(std::int32_t file, FilterContext& context);
// Message 16 (and a message 15 that fails later): releases it.
void endRowSource(FilterContext& context);

}  // namespace ilbm
