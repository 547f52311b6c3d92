#include "ilbm/read/forms/bitmap_scan.h"

#include <cstring>

#include "core/result_codes.h"
#include "host/kernel_services.h"
#include "ilbm/read/state/image_description.h"
#include "ilbm/read/state/line_chunks.h"
#include "ilbm/read/state/page_details.h"
#include "ilbm/read/state/read_state.h"

namespace ilbm {

namespace {

constexpr char kCompressionNames[6][20] = {
    "Run Length", "Run Length + HAM6 ", "Run Length + HAM8 ", "No Compression", "HAM6 ", "HAM8 ",
};
// Compression 2 of a FORM ILBM (its VDAT chunks), whatever the mode.
constexpr char kVerticalName[20] = "Vertical Run Length";

bool readWhole(std::int32_t file, void* buffer, std::int32_t count) {
    return krnRead(file, buffer, count) == count;
}

// The first chunk of `form` whose id is BMHD: the chunks before it are
// skipped unread, as nothing is known of the image yet.
std::int32_t findBmhd(std::int32_t file, const IffGroup& form, std::int32_t& cursor) {
    IffChunk chunk{};
    for (;;) {
        const std::int32_t stepped = iffNextChunk(file, form, cursor, chunk);
        // A form that ends before its BMHD reads as one cut short.
        if (stepped == IFF_END) return FLT_ERR_FILE_READ;
        if (stepped < 0) return stepped;
        if (chunk.id != ID_BMHD) continue;
        // The header's 20 bytes are read whole or the image is damaged.
        if (chunk.length < 20) return FLT_ERR_BAD_FORMAT;
        return FLT_SUCCESS;
    }
}

// Reads the mode word of a CAMG chunk (positioned on its data): its first
// 4 bytes when it has them, whatever its length. A shorter chunk says
// nothing.
void applyCamgMode(FilterContext& context, IlbmReadState& state, const std::uint8_t* mode) {
    noteDisplayMode(context, loadBe32(mode));
    state.isHam = (loadBe32(mode) & 0x800u) != 0 ? 1 : 0;
    state.isExtraHalfBrite = (loadBe32(mode) & 0x80u) != 0 ? 1 : 0;
    state.isInterlaced = (loadBe32(mode) & 0x4u) != 0 ? 1 : 0;
}

bool readCamg(std::int32_t file, const IffChunk& chunk, FilterContext& context, IlbmReadState& state) {
    std::uint8_t mode[4] = {};
    if (chunk.length < 4) return true;
    if (!readWhole(file, mode, 4)) return false;
    applyCamgMode(context, state, mode);
    return true;
}

// A page of a LIST starts from the chunks of the PROPs before it: their
// BMHD when the form has none, their CMAP and CAMG until its own.
std::int32_t applyPageProps(std::int32_t file, FilterContext& context, IlbmReadState& state) {
    const PageProps& props = state.pageProps;
    if (props.cmap != 0) {
        state.cmapOffset = props.cmap;
        state.cmapLength = static_cast<std::int32_t>(props.cmapLength + (props.cmapLength & 1u));
    }
    if (props.camg != 0) {
        std::uint8_t mode[4];
        const std::int32_t read = iffReadAt(file, props.camg, mode, 4);
        if (read != FLT_SUCCESS) return read;
        applyCamgMode(context, state, mode);
    }
    return FLT_SUCCESS;
}

}  // namespace

std::int32_t scanBitmapForm(std::int32_t file, FilterContext& context, const IffGroup& form, const BitmapForm& kind) {
    IlbmReadState& state = readState(context);
    startPageScan(state, kind.chooseRowPath);

    state.pageForm = form;
    const std::int32_t given = applyPageProps(file, context, state);
    if (given != FLT_SUCCESS) return given;
    std::int32_t cursor = form.start;
    const std::int32_t found = findBmhd(file, form, cursor);
    if (found == FLT_ERR_FILE_READ && state.pageProps.bmhd != 0) {
        // No BMHD of its own: the PROP's, and every chunk of the form read.
        const std::int32_t read = iffReadAt(file, state.pageProps.bmhd, state.bmhd, 20);
        if (read != FLT_SUCCESS) return read;
        cursor = form.start;
    } else {
        if (found != FLT_SUCCESS) return found;
        if (!readWhole(file, state.bmhd, 20)) return FLT_ERR_FILE_READ;
    }
    noteHeaderDetails(context, state);
    if (exceedsImageSides(bmhdWidth(state), bmhdHeight(state))) return FLT_ERR_IMAGE_TOO_LARGE;

    IffChunk chunk{};
    for (;;) {
        // Every step after the BMHD that does not find a BODY is damage.
        if (iffNextChunk(file, form, cursor, chunk) != IFF_CHUNK) return FLT_ERR_BAD_FORMAT;
        if (chunk.id == ID_CAMG || chunk.id == ID_CAMG_LOWER) {
            if (!readCamg(file, chunk, context, state)) return FLT_ERR_FILE_READ;
        } else if (chunk.id == kind.dataId || chunk.id == kind.dataIdLower) {
            state.bodyOffset = chunk.data;
            state.bodyLength = static_cast<std::int32_t>(chunk.length);
            break;
        } else if (chunk.id == ID_CMAP || chunk.id == ID_CMAP_LOWER) {
            state.cmapOffset = chunk.data;
            state.cmapLength = static_cast<std::int32_t>(chunk.length + (chunk.length & 1u));
        } else {
            noteColourChunk(state, chunk.id, chunk.data, chunk.length);
        }
    }
    // Chunky pixels are colour indices whatever the display mode says.
    if (!kind.displayModes) state.isHam = 0;
    const std::int32_t planes = bmhdPlanes(state);
    // Half-bright colours are a 6-plane mode beside HAM, never with it.
    if (state.isHam || planes != 6) state.isExtraHalfBrite = 0;
    const bool hasCmap = state.cmapOffset != 0;
    // A CMYK chunk stands for a missing colour map of up to 8 planes.
    if (hasCmap || planes > 8) state.cmykOffset = 0;
    const bool hasColours = hasCmap || state.cmykOffset != 0;
    if (planes == 16) return FLT_ERR_UNSUPPORTED;
    if (hasCmap && planes > 8) return FLT_ERR_UNSUPPORTED;
    // HAM without planes stores no row bytes yet decodes every pixel of
    // every row: a file of a few bytes would cost billions of pixels.
    if ((planes > 8 || planes == 0) && state.isHam) return FLT_ERR_BAD_FORMAT;

    const std::int32_t decided = decideLinePalette(file, state, planes);
    if (decided != FLT_SUCCESS) return decided;
    if (state.hasLinePalette) {
        context.colorOrder = COLOR_ORDER_RGB;
    } else if (!hasColours && planes <= 8) {
        context.colorOrder = COLOR_ORDER_GRAY;
    } else {
        context.colorOrder = planes == 24 ? COLOR_ORDER_BGR : COLOR_ORDER_RGB;
    }
    describeImage(context, bmhdWidth(state), bmhdHeight(state), state.isHam || state.hasLinePalette ? 24 : planes);
    int nameIndex = bmhdCompression(state) == 0 || kind.alwaysPlain ? 3 : 0;
    if (state.isHam && planes == 6) nameIndex += 1;
    if (state.isHam && planes == 8) nameIndex += 2;
    std::memcpy(context.compressionName, kCompressionNames[nameIndex], sizeof context.compressionName);
    if (bmhdCompression(state) == 2 && kind.verticalRuns) std::memcpy(context.compressionName, kVerticalName, sizeof kVerticalName);
    context.planeRowBytes = planeRowBytesFor(context.width);
    context.rawRowBytes = (bmhdMasking(state) == 1 ? planes + 1 : planes) * context.planeRowBytes;
    context.bodyOffset = state.bodyOffset;
    if (kind.checkRows != nullptr) {
        const std::int32_t checked = kind.checkRows(context);
        if (checked != FLT_SUCCESS) return checked;
    }
    noteTransparency(context, state);
    return FLT_SUCCESS;
}

}  // namespace ilbm
