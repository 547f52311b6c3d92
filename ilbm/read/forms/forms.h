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
// FORM ANIM: its FORM ILBM frames (nested FORM ANIM groups included) are
// its pages; the scan counts them and describes the one asked for.
std::int32_t scanAnimForm(std::int32_t file, FilterContext& context, const IffGroup& form);
// The animation's next frame as the page described, in the same call: the
// walk goes on from the page's frame. FLT_ERR_NO_SUCH_PAGE after the last.
std::int32_t nextAnimPage(std::int32_t file, FilterContext& context);
// FORM DEEP: chunky true colour, 8 or 16 bits per component, with or
// without alpha; plain, ByteRun1 or TVDC rows.
std::int32_t scanDeepForm(std::int32_t file, FilterContext& context, const IffGroup& form);
// FORM RGB8 and RGBN: a BMHD and a BODY of run-length colour words.
std::int32_t scanRgb8Form(std::int32_t file, FilterContext& context, const IffGroup& form);
std::int32_t scanRgbnForm(std::int32_t file, FilterContext& context, const IffGroup& form);
// FORM RGFX: an RGHD, an RCOL colour table, an RBOD of 8-bit chunky
// pixels or 24-bit RGB triples, uncompressed.
std::int32_t scanRgfxForm(std::int32_t file, FilterContext& context, const IffGroup& form);

}  // namespace ilbm
