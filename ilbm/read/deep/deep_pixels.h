// FORM DEEP rows: file pixels to host pixels, and the TVDC row decoder.
#pragma once
#include <cstdint>

#include "ilbm/read/deep/deep_layout.h"

namespace ilbm {

// One row of `layout.width` file pixels (`layout.pixelBytes` each) to the
// host's row; the rest of the host row up to `hostBytes` is cleared.
void deepRowToHost(const DeepLayout& layout, const std::uint8_t* filePixels, std::uint8_t* hostRow,
                   std::int32_t hostBytes);

inline constexpr std::int32_t TVDC_TABLE_BYTES = 32;  // 16 signed big-endian words

// One TVDC row from `data` at `*at` (not past `length`) into `filePixels`
// as an uncompressed row would hold them. Each element's row is coded by
// itself, starting on a whole byte, as nibbles: a nibble indexes the table;
// a non-zero entry is added to the running value (0 at the row's start,
// kept to 8 bits) and gives the next pixel; a zero entry repeats the value
// for the next nibble plus one pixels. Data running out is
// FLT_ERR_BAD_FORMAT; a repeat past the row's end stops at it.
std::int32_t decodeTvdcRow(const DeepLayout& layout, const std::int16_t* table, const std::uint8_t* data,
                           std::int32_t length, std::int32_t* at, std::uint8_t* filePixels);

// The table from a TVDC chunk; FLT_ERR_BAD_FORMAT when it is shorter than
// TVDC_TABLE_BYTES.
std::int32_t parseTvdcTable(const std::uint8_t* data, std::int32_t length, std::int16_t* table);

}  // namespace ilbm
