#include "core/result_codes.h"
#include "host/kernel_services.h"
#include "ilbm/chunk_ids.h"
#include "ilbm/read/forms/forms.h"
#include "ilbm/read/forms/true_colour.h"
#include "ilbm/read/state/page_details.h"
#include "ilbm/read/state/read_state.h"
#include "ilbm/read/forms/run_pixel_rows.h"
#include "ilbm/read/rgbn/run_pixels.h"

namespace ilbm {

namespace {

// The BMHD, then the BODY, which ends the scan; a CAMG and any other chunk
// are stepped over (the colours are in the words).
std::int32_t scanRunPixelForm(std::int32_t file, FilterContext& context, const IffGroup& form, std::int32_t kind) {
    IlbmReadState& state = readState(context);
    state.rgbn.form = kind;
    startPageScan(state, runPixelRowPath);
    bool header = false;
    std::int32_t cursor = form.start;
    IffChunk chunk{};
    for (;;) {
        const std::int32_t stepped = iffNextChunk(file, form, cursor, chunk);
        if (stepped == IFF_END) return header ? FLT_ERR_BAD_FORMAT : FLT_ERR_FILE_READ;
        if (stepped < 0) return stepped;
        if (chunk.id == ID_BMHD) {
            if (chunk.length < 20) return FLT_ERR_BAD_FORMAT;
            if (krnRead(file, state.bmhd, 20) != 20) return FLT_ERR_FILE_READ;
            noteHeaderDetails(context, state);
            header = true;
        } else if (header && (chunk.id == ID_BODY || chunk.id == ID_BODY_LOWER)) {
            state.bodyOffset = chunk.data;
            state.bodyLength = static_cast<std::int32_t>(chunk.length);
            break;
        }
    }
    const char* name = kind == RUN_PIXELS_RGB8 ? "RGB8 Run Length" : "RGBN Run Length";
    if (bmhdCompression(state) != 4) name = "Unknown";
    const std::int32_t width = bmhdWidth(state);
    return describeTrueColour(context, width, bmhdHeight(state), 24, bmhdCompression(state), name, 3 * width);
}

}  // namespace

std::int32_t scanRgb8Form(std::int32_t file, FilterContext& context, const IffGroup& form) {
    return scanRunPixelForm(file, context, form, RUN_PIXELS_RGB8);
}

std::int32_t scanRgbnForm(std::int32_t file, FilterContext& context, const IffGroup& form) {
    return scanRunPixelForm(file, context, form, RUN_PIXELS_RGBN);
}

}  // namespace ilbm
