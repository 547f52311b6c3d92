#include "ilbm/read/anim/frame_decode.h"

#include <cstring>

#include "core/result_codes.h"
#include "host/kernel_services.h"
#include "ilbm/read/anim/frame_chunks.h"
#include "ilbm/read/anim/frame_store.h"
#include "ilbm/read/anim/vertical_delta.h"
#include "ilbm/read/read_state.h"
#include "ilbm/read/row_sources.h"

namespace ilbm {

namespace {

PlanarFrame frameIn(const FilterContext& context, std::uint8_t* bits) {
    return PlanarFrame{bits, bmhdPlanes(readState(context)), context.planeRowBytes, context.height};
}

// Whether `length` bytes of BODY can make the picture's rows at all: plain
// rows need every byte; a ByteRun1 packet gives at most 128 bytes of its
// row for 2 of the file's. A BODY that cannot is damage found before the
// frame's buffers are taken, so that a few bytes never cost the memory of
// the picture their header claims.
bool bodyCanMakeRows(const FilterContext& context, std::uint32_t length) {
    const std::int64_t rowBytes = context.rawRowBytes;
    const std::int64_t perRow =
        bmhdCompression(readState(context)) == 0 ? rowBytes : 2 * ((rowBytes + 127) / 128);
    return static_cast<std::int64_t>(length) >= perRow * context.height;
}

// A whole BODY into `bits`: its rows as the first frame's BMHD says (plain
// or packed, a mask plane skipped), through the stored rows' read-ahead,
// never read past the chunk.
std::int32_t decodeBody(std::int32_t file, FilterContext& context, const IffChunk& body, std::uint8_t* raw,
                        std::uint8_t* bits) {
    IlbmReadState& state = readState(context);
    if (!bodyCanMakeRows(context, body.length)) return FLT_ERR_BAD_FORMAT;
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

// One frame of a chain, made in `bits` from what `bits` holds (its base)
// or from its own BODY.
std::int32_t decodeOneFrame(std::int32_t file, FilterContext& context, std::uint8_t* raw, std::int32_t number,
                            std::uint8_t* bits) {
    IlbmReadState& state = readState(context);
    if (number == 1) {
        // The first frame is the picture its chunk scan described.
        IffChunk body{};
        body.data = state.bodyOffset;
        body.length = static_cast<std::uint32_t>(state.bodyLength);
        return decodeBody(file, context, body, raw, bits);
    }
    FrameChunks chunks{};
    const std::int32_t scanned = scanFrameChunks(file, frameChunk(frameEntry(state.animIndex, number)), chunks);
    if (scanned != FLT_SUCCESS) return scanned;
    if (chunks.header.operation == 0) {
        if (!chunks.hasBody) return FLT_ERR_BAD_FORMAT;
        return decodeBody(file, context, chunks.body, raw, bits);
    }
    PlanarFrame target = frameIn(context, bits);
    return applyDelta(file, chunks, target);
}

// Frame `number` into a slot of the store: its chain from the nearest frame
// kept (or from a whole BODY), each delta applied in place.
std::int32_t makeFrame(std::int32_t file, FilterContext& context, std::uint8_t* raw, std::int32_t number) {
    IlbmReadState& state = readState(context);
    FrameStore& store = state.animStore;
    if (findFrame(store, number) >= 0) return FLT_SUCCESS;
    const FrameEntry& entry = frameEntry(state.animIndex, number);
    // Frames decoded in order keep as many before them as their deltas
    // reach back, so the next ones find their bases.
    // (two at least: double buffering is the rule).
    if (takesFurtherPages(context)) allowFrameSlots(store, entry.base > 0 && number - entry.base > 2 ? number - entry.base : 2);
    const FramePlan plan = planFrame(store, state.animIndex, number);
    if (plan.code != FLT_SUCCESS) return plan.code;
    std::int32_t slot = -1;
    const std::int32_t taken = takeSlot(store, slot);
    if (taken != FLT_SUCCESS) return taken;
    std::uint8_t* bits = store.slots[slot];
    if (!plan.fromBody && plan.anchorSlot != slot)
        std::memcpy(bits, store.slots[plan.anchorSlot], static_cast<std::size_t>(store.frameBytes));
    // Until the chain is through, the slot holds no whole frame.
    holdFrame(store, slot, 0);
    for (std::int32_t at = plan.first; at != 0; at = frameEntry(state.animIndex, at).chainNext) {
        const std::int32_t result = decodeOneFrame(file, context, raw, at, bits);
        if (result != FLT_SUCCESS) return result;
        if (at == number) break;
    }
    holdFrame(store, slot, number);
    return FLT_SUCCESS;
}

}  // namespace

bool takesFurtherPages(const FilterContext& context) {
    return context.extension != nullptr && context.extension->load != nullptr &&
           context.extension->load->nextPage != nullptr;
}

std::int32_t decodeAnimFrames(std::int32_t file, FilterContext& context, std::uint8_t* raw) {
    IlbmReadState& state = readState(context);
    FrameStore& store = state.animStore;
    if (store.used == 0) {
        const std::int64_t frameBytes =
            static_cast<std::int64_t>(bmhdPlanes(state)) * context.planeRowBytes * context.height;
        if (frameBytes > 0x7FFFFFFF) return FLT_ERR_NO_MEMORY;
        // The first frame's BODY is checked before any frame is taken: the
        // rest of the file cannot make a picture its first frame cannot.
        if (!bodyCanMakeRows(context, static_cast<std::uint32_t>(state.bodyLength))) return FLT_ERR_BAD_FORMAT;
        // A picture of no bytes still gets a block, so that every path
        // below has one to point into.
        beginFrameStore(store, frameBytes > 0 ? static_cast<std::int32_t>(frameBytes) : 1);
    }
    return makeFrame(file, context, raw, state.animFrame);
}

void endAnimFrames(FilterContext& context) {
    if (!takesFurtherPages(context)) releaseFrameStore(readState(context).animStore);
}

void releaseAnimState(FilterContext& context) {
    if (context.privateState == nullptr) return;
    IlbmReadState& state = readState(context);
    releaseFrameStore(state.animStore);
    releaseFrameIndex(state.animIndex);
}

std::int32_t animFrameRows(std::int32_t, FilterContext& context, std::uint8_t* raw) {
    IlbmReadState& state = readState(context);
    const std::int32_t slot = findFrame(state.animStore, state.animFrame);
    const PlanarFrame frame = frameIn(context, state.animStore.slots[slot]);
    // Message 6 counts the rows.
    std::memcpy(raw, frame.row(state.rowIndex), static_cast<std::size_t>(frame.rowBytes()));
    return FLT_SUCCESS;
}

}  // namespace ilbm
