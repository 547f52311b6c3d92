// What a page's header says beyond the host's FileInfo: the record
// fltInfoEx and fltLoadEx hand a host that asks (FltPageDetails), filled
// by the chunk scans.
#pragma once
#include <cstdint>

#include "core/filter_context.h"
#include "ilbm/read/read_state.h"

namespace ilbm {

// Before a page's scan: nothing known but the form's type, no transparent
// colour.
void startPageDetails(FilterContext& context, std::uint32_t formType);

// From the BMHD the scan read into the state: masking, the transparent
// colour as stored, the pixel aspect, the page's size and origin.
void noteHeaderDetails(FilterContext& context, const IlbmReadState& state);

// From a CAMG chunk's mode word.
void noteDisplayMode(FilterContext& context, std::uint32_t camg);

// After the scan of a bitmap form: whether masking 2's colour is one of
// the page's map (a pixel can hold it and the map has it), and whether
// masking 1's mask plane is in the stored rows.
void noteTransparency(FilterContext& context, const IlbmReadState& state);

}  // namespace ilbm
