#include <cstring>

#include "core/result_codes.h"
#include "ilbm/chunk_ids.h"
#include "ilbm/read/anim/anim_walk.h"
#include "ilbm/read/anim/frame_chunks.h"
#include "ilbm/read/anim/frame_decode.h"
#include "ilbm/read/forms/forms.h"
#include "ilbm/read/line_chunks.h"
#include "ilbm/read/line_palette_stage.h"
#include "ilbm/read/pixel_stages.h"
#include "ilbm/read/read_state.h"

namespace ilbm {

namespace {

// The first frame's per-line palette, when it has one, colours every frame.
RowPath animRows(const FilterContext& context) {
    return withLinePalette(context,
                           {animFrameRows, planarPixelStage(context), nullptr, decodeAnimFrames, endAnimFrames});
}

// "Delta Method N", N the method byte.
void setDeltaName(FilterContext& context, std::int32_t method) {
    char* name = context.compressionName;
    std::memset(name, 0, sizeof context.compressionName);
    std::memcpy(name, "Delta Method ", 13);
    std::int32_t at = 13;
    if (method >= 100) name[at++] = static_cast<char>('0' + method / 100);
    if (method >= 10) name[at++] = static_cast<char>('0' + method / 10 % 10);
    name[at] = static_cast<char>('0' + method % 10);
}

// A frame's own per-line palette holds from that frame on, as its colour
// map does; one of a form not known here leaves the one before it in force.
std::int32_t takeLinePalette(std::int32_t file, FilterContext& context, const FrameChunks& chunks) {
    IlbmReadState& state = readState(context);
    const std::uint32_t id = state.lineChunkId;
    const std::int32_t offset = state.lineChunkOffset, length = state.lineChunkLength, had = state.hasLinePalette;
    state.lineChunkId = chunks.lineId;
    state.lineChunkOffset = chunks.line.data;
    state.lineChunkLength = static_cast<std::int32_t>(chunks.line.length);
    const std::int32_t decided = decideLinePalette(file, state, bmhdPlanes(state));
    if (decided != FLT_SUCCESS) return decided;
    if (!state.hasLinePalette) {
        state.lineChunkId = id;
        state.lineChunkOffset = offset;
        state.lineChunkLength = length;
        state.hasLinePalette = had;
        return FLT_SUCCESS;
    }
    // Described as a picture with a per-line palette is: 24-bit RGB.
    context.colorOrder = COLOR_ORDER_RGB;
    context.bitsPerPixel = 24;
    const std::uint64_t size = static_cast<std::uint64_t>(hostBytesPerLine(context.width, 24)) *
                               static_cast<std::uint64_t>(context.height);
    context.imageSize = size > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(size);
    return FLT_SUCCESS;
}

// Frame `number` (2 on) as the page it is: its own colour map and per-line
// palette from here on, its compression name, and its entry in the index
// (what its delta changes). A frame whose chunks are damaged, or that the
// file ends in, is recorded as such: it fails only the pages built on it.
std::int32_t takeFrame(std::int32_t file, FilterContext& context, const IffChunk& frame, std::int32_t number,
                       bool cut) {
    IlbmReadState& state = readState(context);
    FrameEntry entry{frame.start, frame.next, 0, FLT_SUCCESS, 0};
    FrameChunks chunks{};
    const std::int32_t scanned = cut ? FLT_ERR_UNEXPECTED_EOF : scanFrameChunks(file, frame, chunks);
    if (scanned == FLT_ERR_BAD_FORMAT || scanned == FLT_ERR_UNEXPECTED_EOF) {
        entry.code = scanned;
        std::memcpy(context.compressionName, state.animBodyName, sizeof context.compressionName);
        return appendFrame(state.animIndex, entry);
    }
    if (scanned != FLT_SUCCESS) return scanned;
    // A frame's own colour map holds from that frame on.
    if (chunks.hasCmap) {
        state.cmapOffset = chunks.cmap.data;
        state.cmapLength = static_cast<std::int32_t>(chunks.cmap.length + (chunks.cmap.length & 1u));
        // A first frame without colours was described as grey levels;
        // from here on the palette is this map's.
        if (context.colorOrder == COLOR_ORDER_GRAY) context.colorOrder = COLOR_ORDER_RGB;
    }
    if (chunks.lineId != 0) {
        const std::int32_t taken = takeLinePalette(file, context, chunks);
        if (taken != FLT_SUCCESS) return taken;
    }
    if (chunks.header.operation != 0) {
        entry.base = deltaBaseFrame(number, frameDistance(chunks.header));
        // The page's compression is its delta method.
        setDeltaName(context, chunks.header.operation);
    } else {
        std::memcpy(context.compressionName, state.animBodyName, sizeof context.compressionName);
    }
    return appendFrame(state.animIndex, entry);
}

// Walks the frames: the first scanned as the ILBM it is, the later ones up
// to `page` as takeFrame says, the rest only counted (their FORM headers
// read, nothing inside them).
std::int32_t walkFrames(std::int32_t file, FilterContext& context, const IffGroup& form, std::uint32_t page,
                        std::uint32_t& count) {
    IlbmReadState& state = readState(context);
    releaseFrameIndex(state.animIndex);
    AnimWalk walk{};
    beginAnimWalk(walk, form, state.animCutAt);
    IffChunk frame{};
    count = 0;
    for (;;) {
        const std::int32_t stepped = nextAnimFrame(file, walk, frame);
        if (stepped == IFF_END) break;
        if (stepped < 0) return stepped;
        ++count;
        if (count > page) continue;
        const bool cut = stepped == ANIM_CUT_FRAME;
        if (count == 1) {
            // Without a whole first frame there is no picture to describe.
            if (cut) return FLT_ERR_UNEXPECTED_EOF;
            const std::int32_t scanned = scanIlbmForm(file, context, iffMembers(frame));
            if (scanned != FLT_SUCCESS) return scanned;
            std::memcpy(state.animBodyName, context.compressionName, sizeof state.animBodyName);
            const std::int32_t appended =
                appendFrame(state.animIndex, FrameEntry{frame.start, frame.next, 0, FLT_SUCCESS, 0});
            if (appended != FLT_SUCCESS) return appended;
        } else {
            const std::int32_t taken = takeFrame(file, context, frame, static_cast<std::int32_t>(count), cut);
            if (taken != FLT_SUCCESS) return taken;
        }
        if (count == page) state.animCursor = walk;
    }
    return FLT_SUCCESS;
}

}  // namespace

std::int32_t scanAnimForm(std::int32_t file, FilterContext& context, const IffGroup& form) {
    IlbmReadState& state = readState(context);
    std::uint32_t count = 0;
    std::uint32_t page = context.pageNumber;
    std::int32_t result = walkFrames(file, context, form, page, count);
    if (result != FLT_SUCCESS) return result;
    if (count == 0) return FLT_ERR_NO_SUCH_PAGE;
    // A page past the last is the last, as in a multi-page file.
    if (page > count) {
        page = count;
        result = walkFrames(file, context, form, page, count);
        if (result != FLT_SUCCESS) return result;
    }
    context.formatId = FMT_ILBM_CAT;
    context.pageCount = static_cast<std::int32_t>(count);
    context.pageNumber = page;
    state.animFrames = form;
    state.animFrame = static_cast<std::int32_t>(page);
    state.chooseRowPath = animRows;
    return FLT_SUCCESS;
}

std::int32_t nextAnimPage(std::int32_t file, FilterContext& context) {
    IlbmReadState& state = readState(context);
    if (context.pageNumber >= static_cast<std::uint32_t>(context.pageCount)) return FLT_ERR_NO_SUCH_PAGE;
    IffChunk frame{};
    const std::int32_t stepped = nextAnimFrame(file, state.animCursor, frame);
    if (stepped == IFF_END) return FLT_ERR_NO_SUCH_PAGE;
    if (stepped < 0) return stepped;
    const std::int32_t number = state.animFrame + 1;
    const std::int32_t taken = takeFrame(file, context, frame, number, stepped == ANIM_CUT_FRAME);
    if (taken != FLT_SUCCESS) return taken;
    state.animFrame = number;
    state.rowIndex = 0;
    context.pageNumber = static_cast<std::uint32_t>(number);
    return FLT_SUCCESS;
}

}  // namespace ilbm
