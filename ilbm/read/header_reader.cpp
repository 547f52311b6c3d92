#include "ilbm/read/header_reader.h"

#include <cstring>

#include "core/result_codes.h"
#include "host/kernel_services.h"
#include "iff/iff_walk.h"
#include "ilbm/read/read_state.h"

namespace ilbm {

namespace {

constexpr char kCompressionNames[6][20] = {
    "Run Length", "Run Length + HAM6 ", "Run Length + HAM8 ", "No Compression", "HAM6 ", "HAM8 ",
};

constexpr std::int32_t kMaxDimension = 64000;

bool readWhole(std::int32_t file, void* buffer, std::int32_t count) {
    return krnRead(file, buffer, count) == count;
}

// Checks what only FORM PBM and FORM ACBM ask of an image, and sets the
// row length their rows take.
std::int32_t checkOtherLayout(FilterContext& context, const IlbmReadState& state, std::uint32_t bodyLength) {
    const std::int32_t planes = bmhdPlanes(state);
    if (state.bodyLayout == BODY_CHUNKY) {
        // One byte per pixel: a colour index, and nothing else is defined.
        if (planes != 8 || bmhdMasking(state) == 1) return FLT_ERR_UNSUPPORTED;
        context.rawRowBytes = context.width + (context.width & 1);
        return FLT_SUCCESS;
    }
    // Every row is read from every plane, so the planes must all be there;
    // a mask plane after them is never read.
    const std::uint64_t planeBytes =
        static_cast<std::uint64_t>(context.planeRowBytes) * static_cast<std::uint64_t>(context.height);
    if (planeBytes * static_cast<std::uint64_t>(planes) > bodyLength) return FLT_ERR_BAD_FORMAT;
    context.rawRowBytes = planes * context.planeRowBytes;
    return FLT_SUCCESS;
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
bool readCamg(std::int32_t file, const IffChunk& chunk, IlbmReadState& state) {
    std::uint8_t mode[4] = {};
    if (chunk.length < 4) return true;
    if (!readWhole(file, mode, 4)) return false;
    state.isHam = (loadBe32(mode) & 0x800u) != 0 ? 1 : 0;
    state.isExtraHalfBrite = (loadBe32(mode) & 0x80u) != 0 ? 1 : 0;
    return true;
}

// Scans one image, the chunks of `form`; `layout` is the BodyLayout its
// form type stores its rows in.
std::int32_t scanImage(std::int32_t file, FilterContext& context, const IffGroup& form, std::int32_t layout) {
    IlbmReadState& state = readState(context);
    state.isHam = 0;
    state.isExtraHalfBrite = 0;
    state.cmapOffset = 0;
    state.bodyOffset = 0;
    state.bodyLength = 0;
    state.bodyLayout = layout;
    state.rowIndex = 0;
    const std::uint32_t bodyId = layout == BODY_CONTIGUOUS ? ID_ABIT : ID_BODY;
    const std::uint32_t bodyIdLower = layout == BODY_CONTIGUOUS ? ID_ABIT : ID_BODY_LOWER;

    std::int32_t cursor = form.start;
    const std::int32_t found = findBmhd(file, form, cursor);
    if (found != FLT_SUCCESS) return found;
    if (!readWhole(file, state.bmhd, 20)) return FLT_ERR_FILE_READ;
    if (bmhdWidth(state) > kMaxDimension || bmhdHeight(state) > kMaxDimension) return FLT_ERR_IMAGE_TOO_LARGE;

    IffChunk chunk{};
    for (;;) {
        // Every step after the BMHD that does not find a BODY is damage.
        if (iffNextChunk(file, form, cursor, chunk) != IFF_CHUNK) return FLT_ERR_BAD_FORMAT;
        if (chunk.id == ID_CAMG || chunk.id == ID_CAMG_LOWER) {
            if (!readCamg(file, chunk, state)) return FLT_ERR_FILE_READ;
        } else if (chunk.id == bodyId || chunk.id == bodyIdLower) {
            state.bodyOffset = chunk.data;
            state.bodyLength = static_cast<std::int32_t>(chunk.length);
            break;
        } else if (chunk.id == ID_CMAP || chunk.id == ID_CMAP_LOWER) {
            state.cmapOffset = chunk.data;
            state.cmapLength = static_cast<std::int32_t>(chunk.length + (chunk.length & 1u));
        }
    }
    const std::uint32_t bodyLength = chunk.length;

    // Chunky pixels are colour indices whatever the display mode says.
    if (layout == BODY_CHUNKY) state.isHam = 0;
    const std::int32_t planes = bmhdPlanes(state);
    // Half-bright colours are a 6-plane mode beside HAM, never with it.
    if (state.isHam || planes != 6) state.isExtraHalfBrite = 0;
    const bool hasCmap = state.cmapOffset != 0;
    if (planes == 16) return FLT_ERR_UNSUPPORTED;
    if (hasCmap && planes > 8) return FLT_ERR_UNSUPPORTED;
    // HAM without planes stores no row bytes yet decodes every pixel of
    // every row: a file of a few bytes would cost billions of pixels.
    if ((planes > 8 || planes == 0) && state.isHam) return FLT_ERR_BAD_FORMAT;

    if (!hasCmap && planes <= 8) {
        context.colorOrder = COLOR_ORDER_GRAY;
    } else {
        context.colorOrder = planes == 24 ? COLOR_ORDER_BGR : COLOR_ORDER_RGB;
    }
    context.width = bmhdWidth(state);
    context.height = bmhdHeight(state);
    context.bitsPerPixel = state.isHam ? 24 : planes;
    context.orientation = 0;
    context.rowsPerBand = 1;
    // The host's field is 32 bits wide: a size of 4 GiB or more reads as the
    // largest value rather than wrapping to a small one.
    const std::uint64_t size = static_cast<std::uint64_t>(hostBytesPerLine(context.width, context.bitsPerPixel)) *
                               static_cast<std::uint64_t>(context.height);
    context.imageSize = size > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(size);
    // Contiguous planes are always stored plainly.
    int nameIndex = bmhdCompression(state) == 0 || layout == BODY_CONTIGUOUS ? 3 : 0;
    if (state.isHam && planes == 6) nameIndex += 1;
    if (state.isHam && planes == 8) nameIndex += 2;
    std::memcpy(context.compressionName, kCompressionNames[nameIndex], sizeof context.compressionName);
    context.planeRowBytes = planeRowBytesFor(context.width);
    context.rawRowBytes = (bmhdMasking(state) == 1 ? planes + 1 : planes) * context.planeRowBytes;
    context.bodyOffset = state.bodyOffset;
    if (layout != BODY_INTERLEAVED) return checkOtherLayout(context, state, bodyLength);
    return FLT_SUCCESS;
}

// Walks the members of a multi-page file, counting pages and scanning the
// requested one (or the last one when fewer exist).
std::int32_t walkMembers(std::int32_t file, FilterContext& context, const IffGroup& members) {
    std::uint32_t counter = 0;
    IffChunk lastPage{};
    std::int32_t cursor = members.start;
    IffChunk member{};
    for (;;) {
        const std::int32_t stepped = iffNextChunk(file, members, cursor, member);
        if (stepped == IFF_END) break;
        if (stepped < 0) return stepped;
        if (member.id != ID_FORM || member.type != ID_ILBM) continue;
        ++counter;
        lastPage = member;
        if (counter == context.pageNumber) {
            const std::int32_t result = scanImage(file, context, iffMembers(member), BODY_INTERLEAVED);
            if (result != FLT_SUCCESS) return result;
        }
    }
    context.pageCount = static_cast<std::int32_t>(counter);
    if (counter == 0) return FLT_ERR_NO_SUCH_PAGE;
    if (context.pageNumber <= counter) return FLT_SUCCESS;
    context.pageNumber = counter;
    return scanImage(file, context, iffMembers(lastPage), BODY_INTERLEAVED);
}

}  // namespace

std::int32_t readStateSize(std::int32_t* sizeOut) {
    *sizeOut = static_cast<std::int32_t>(sizeof(IlbmReadState));
    return FLT_SUCCESS;
}

std::int32_t readHeader(std::int32_t file, FilterContext& context) {
    IffChunk outer{};
    // The outermost group must fill the file; only its final pad byte may
    // be missing, as it carries nothing.
    const std::int32_t opened = iffReadOuter(file, IFF_PAD_MAY_BE_MISSING, outer);
    if (opened != FLT_SUCCESS) return opened;
    const IffGroup members = iffMembers(outer);

    if (outer.id == ID_FORM) {
        // Chunky (PBM) and contiguous (ACBM) images are read as single
        // images only; the pages of a multi-page file are ILBM.
        std::int32_t layout;
        if (outer.type == ID_ILBM) {
            layout = BODY_INTERLEAVED;
        } else if (outer.type == ID_PBM) {
            layout = BODY_CHUNKY;
        } else if (outer.type == ID_ACBM) {
            layout = BODY_CONTIGUOUS;
        } else {
            return FLT_ERR_BAD_FORMAT;
        }
        context.pageCount = 1;
        context.pageNumber = 1;
        context.formatId = FMT_ILBM;
        return scanImage(file, context, members, layout);
    }
    if (outer.id == ID_CAT) {
        context.formatId = FMT_ILBM_CAT;
        return walkMembers(file, context, members);
    }
    if (outer.id == ID_LIST) return FLT_ERR_UNSUPPORTED;
    return FLT_ERR_BAD_FORMAT;
}

}  // namespace ilbm
