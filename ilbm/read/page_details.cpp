#include "ilbm/read/page_details.h"

#include "ilbm/read/line_chunks.h"

namespace ilbm {

namespace {

std::int32_t signed16(const std::uint8_t* at) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(loadBe16(at)));
}

// The colours a pixel value of the page can name: those of its map (CMAP,
// else CMYK, else the grey levels), the half-bright ones included, and no
// more than its planes can hold. True colour has none.
std::int32_t mapColours(const IlbmReadState& state) {
    const std::int32_t planes = bmhdPlanes(state);
    if (planes < 1 || planes > 8) return 0;
    std::int32_t colours = 1 << planes;
    if (state.cmapOffset != 0) {
        colours = state.cmapLength / 3;
    } else if (state.cmykOffset != 0) {
        colours = cmykEntries(state);
    }
    if (state.isExtraHalfBrite && colours < 64) colours = 64;
    return colours < (1 << planes) ? colours : 1 << planes;
}

}  // namespace

void startPageDetails(FilterContext& context, std::uint32_t formType) {
    context.details = FltPageDetails{};
    context.details.formType = formType;
    context.details.transparentColour = -1;
}

void noteHeaderDetails(FilterContext& context, const IlbmReadState& state) {
    FltPageDetails& d = context.details;
    const std::uint8_t* bmhd = state.bmhd;
    d.masking = bmhd[9];
    // Kept as stored for masking 2 even when no colour of the map has it,
    // so that a host can say which colour it was; the field bit says
    // whether it is one.
    d.transparentColour = d.masking == 2 ? static_cast<std::int32_t>(loadBe16(bmhd + 12)) : -1;
    d.xAspect = bmhd[14];
    d.yAspect = bmhd[15];
    if (d.xAspect != 0 && d.yAspect != 0) d.fields |= FLT_DETAIL_ASPECT;
    d.xOrigin = signed16(bmhd + 4);
    d.yOrigin = signed16(bmhd + 6);
    d.pageWidth = signed16(bmhd + 16);
    d.pageHeight = signed16(bmhd + 18);
}

void noteDisplayMode(FilterContext& context, std::uint32_t camg) {
    context.details.camg = camg;
    context.details.fields |= FLT_DETAIL_CAMG;
}

void noteTransparency(FilterContext& context, const IlbmReadState& state) {
    FltPageDetails& d = context.details;
    d.fields &= ~static_cast<std::uint32_t>(FLT_DETAIL_TRANSPARENT | FLT_DETAIL_MASK_PLANE);
    if (d.masking == 2 && d.transparentColour < mapColours(state)) d.fields |= FLT_DETAIL_TRANSPARENT;
    // Only interleaved rows hold the mask plane after the image planes.
    const std::int32_t planes = bmhdPlanes(state);
    if (d.masking == 1 && context.rawRowBytes >= (planes + 1) * context.planeRowBytes)
        d.fields |= FLT_DETAIL_MASK_PLANE;
}

}  // namespace ilbm
