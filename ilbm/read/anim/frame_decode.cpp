#include "ilbm/read/anim/frame_decode.h"

#include <cstring>

#include "core/result_codes.h"
#include "host/kernel_services.h"
#include "ilbm/read/anim/anim_walk.h"
#include "ilbm/read/anim/frame_chunks.h"
#include "ilbm/read/anim/vertical_delta.h"
#include "ilbm/read/read_state.h"
#include "ilbm/read/row_sources.h"

namespace ilbm {

namespace {

PlanarFrame frameIn(const FilterContext& context, std::uint8_t* bits) {
    return PlanarFrame{bits, bmhdPlanes(readState(context)), context.planeRowBytes, context.height};
}

// A whole BODY into `bits`: its rows as the first frame's BMHD says (plain
// or packed, a mask plane skipped), through the stored rows' read-ahead,
// never read past the chunk.
std::int32_t decodeBody(std::int32_t file, FilterContext& context, const IffChunk& body, std::uint8_t* raw,
                        std::uint8_t* bits) {
    IlbmReadState& state = readState(context);
    if (krnSeek(file, body.data, KRN_SEEK_SET) != body.data) return FLT_ERR_FILE_SEEK;
    if (openStoredRows(state.body, file, body.data, static_cast<std::int32_t>(body.length)) != FLT_SUCCESS)
        return FLT_ERR_NO_MEMORY;
    const RowSource source = storedRowSource(context);
    const PlanarFrame frame = frameIn(context, bits);
    std::int32_t result = FLT_SUCCESS;
    for (std::int32_t y = 0; y < context.height && result == FLT_SUCCESS; ++y) {
        result = source(file, context, raw);
        if (result == FLT_SUCCESS) std::memcpy(frame.row(y), raw, static_cast<std::size_t>(frame.rowBytes()));
    }
    closeBodySource(state.body);
    return result;
}

// The delta read whole into a block of its own, then applied in place.
std::int32_t applyDelta(std::int32_t file, const FrameChunks& chunks, PlanarFrame& frame) {
    if (!chunks.hasDelta) {
        // No DLTA: a known method with nothing to change.
        const std::int32_t method = chunks.header.operation;
        return method == 5 || method == 7 || method == 8 ? FLT_SUCCESS : FLT_ERR_UNSUPPORTED;
    }
    const auto length = static_cast<std::int32_t>(chunks.delta.length);
    auto* delta = static_cast<std::uint8_t*>(krnAlloc(static_cast<std::uint32_t>(length > 0 ? length : 1)));
    if (delta == nullptr) return FLT_ERR_NO_MEMORY;
    std::int32_t result = FLT_ERR_FILE_READ;
    if (krnSeek(file, chunks.delta.data, KRN_SEEK_SET) == chunks.delta.data && krnRead(file, delta, length) == length)
        result = applyVerticalDelta(chunks.header, delta, length, frame);
    krnFree(delta);
    return result;
}

}  // namespace

std::int32_t decodeAnimFrames(std::int32_t file, FilterContext& context, std::uint8_t* raw) {
    IlbmReadState& state = readState(context);
    const std::int64_t frameBytes = static_cast<std::int64_t>(bmhdPlanes(state)) * context.planeRowBytes * context.height;
    if (frameBytes > 0x7FFFFFFF) return FLT_ERR_NO_MEMORY;
    // A picture of no bytes still gets a block, so that every path below
    // has one to point into.
    const std::int32_t slotBytes = frameBytes > 0 ? static_cast<std::int32_t>(frameBytes) : 1;
    const std::int32_t allocated = allocateFrameRing(state.animRing, state.animSlots, slotBytes);
    if (allocated != FLT_SUCCESS) return allocated;

    AnimWalk walk{};
    beginAnimWalk(walk, state.animFrames);
    IffChunk frame{};
    for (std::int32_t k = 1; k <= state.animFrame; ++k) {
        const std::int32_t stepped = nextAnimFrame(file, walk, frame);
        if (stepped != IFF_CHUNK) return stepped < 0 ? stepped : FLT_ERR_BAD_FORMAT;
        if (k == 1) {
            // The first frame is the picture its chunk scan described.
            IffChunk body{};
            body.data = state.bodyOffset;
            body.length = static_cast<std::uint32_t>(state.bodyLength);
            const std::int32_t result = decodeBody(file, context, body, raw, frameSlot(state.animRing, 1));
            if (result != FLT_SUCCESS) return result;
            continue;
        }
        FrameChunks chunks{};
        const std::int32_t scanned = scanFrameChunks(file, frame, chunks);
        if (scanned != FLT_SUCCESS) return scanned;
        std::int32_t result = FLT_SUCCESS;
        if (chunks.header.operation == 0) {
            if (!chunks.hasBody) return FLT_ERR_BAD_FORMAT;
            result = decodeBody(file, context, chunks.body, raw, frameSlot(state.animRing, k));
        } else {
            // The header reader sized the ring from these same headers; a
            // file changed since cannot reach outside it.
            if (frameDistance(chunks.header) > state.animSlots) return FLT_ERR_BAD_FORMAT;
            PlanarFrame target = frameIn(context, prepareDeltaFrame(state.animRing, k, frameDistance(chunks.header)));
            result = applyDelta(file, chunks, target);
        }
        if (result != FLT_SUCCESS) return result;
    }
    return FLT_SUCCESS;
}

void releaseAnimFrames(FilterContext& context) { releaseFrameRing(readState(context).animRing); }

std::int32_t animFrameRows(std::int32_t, FilterContext& context, std::uint8_t* raw) {
    IlbmReadState& state = readState(context);
    const PlanarFrame frame = frameIn(context, frameSlot(state.animRing, state.animFrame));
    // Message 6 counts the rows.
    std::memcpy(raw, frame.row(state.rowIndex), static_cast<std::size_t>(frame.rowBytes()));
    return FLT_SUCCESS;
}

}  // namespace ilbm
