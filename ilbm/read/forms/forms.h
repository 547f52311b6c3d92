// The chunk scans of the forms the module reads, one file each; the form
// table (form_table.h) chooses among them by the FORM type.
#pragma once
#include <cstdint>

#include "core/filter_context.h"
#include "iff/iff_walk.h"

namespace ilbm {

// FORM ILBM: interleaved plane rows, plain or ByteRun1.
std::int32_t scanIlbmForm(std::int32_t file, FilterContext& context, const IffGroup& form);
// FORM PBM: chunky rows, one byte per pixel, plain or ByteRun1.
std::int32_t scanPbmForm(std::int32_t file, FilterContext& context, const IffGroup& form);
// FORM ACBM: contiguous planes in an ABIT chunk, plain.
std::int32_t scanAcbmForm(std::int32_t file, FilterContext& context, const IffGroup& form);

}  // namespace ilbm
