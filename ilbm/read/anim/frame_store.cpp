#include "ilbm/read/anim/frame_store.h"

#include "core/result_codes.h"
#include "host/kernel_services.h"

namespace ilbm {

void beginFrameStore(FrameStore& store, std::int32_t frameBytes) {
    releaseFrameStore(store);
    store.frameBytes = frameBytes;
    store.limit = 1;
}

void releaseFrameStore(FrameStore& store) {
    for (std::int32_t i = 0; i < store.used; ++i) krnFree(store.slots[i]);
    store.used = 0;
    store.limit = 1;
}

void allowFrameSlots(FrameStore& store, std::int32_t wanted) {
    const std::int64_t affordable = store.frameBytes > 0 ? FRAME_STORE_BUDGET / store.frameBytes : 1;
    std::int64_t limit = wanted > store.limit ? wanted : store.limit;
    if (limit > affordable) limit = affordable;
    if (limit > FRAME_STORE_MAX_SLOTS) limit = FRAME_STORE_MAX_SLOTS;
    if (limit > store.limit) store.limit = static_cast<std::int32_t>(limit);
}

std::int32_t findFrame(const FrameStore& store, std::int32_t frame) {
    for (std::int32_t i = 0; i < store.used; ++i)
        if (store.frames[i] == frame) return i;
    return -1;
}

FramePlan planFrame(const FrameStore& store, const FrameIndex& index, std::int32_t frame) {
    FramePlan plan{FLT_SUCCESS, frame, false, -1};
    std::int32_t at = frame;
    frameEntry(index, at).chainNext = 0;
    for (;;) {
        FrameEntry& entry = frameEntry(index, at);
        if (entry.code != FLT_SUCCESS) {
            plan.code = entry.code;
            return plan;
        }
        plan.first = at;
        if (entry.base == 0) {
            plan.fromBody = true;
            return plan;
        }
        plan.anchorSlot = findFrame(store, entry.base);
        if (plan.anchorSlot >= 0) return plan;
        // Bases lie before their frames, so the walk ends at frame 1 at
        // the latest, whose entry is a whole BODY.
        frameEntry(index, entry.base).chainNext = at;
        at = entry.base;
    }
}

std::int32_t takeSlot(FrameStore& store, std::int32_t& slot) {
    if (store.used < store.limit) {
        auto* block = static_cast<std::uint8_t*>(krnAlloc(static_cast<std::uint32_t>(store.frameBytes)));
        if (block == nullptr) return FLT_ERR_NO_MEMORY;
        slot = store.used++;
        store.slots[slot] = block;
        store.frames[slot] = 0;
        return FLT_SUCCESS;
    }
    slot = 0;
    for (std::int32_t i = 1; i < store.used; ++i)
        if (store.frames[i] < store.frames[slot]) slot = i;
    return FLT_SUCCESS;
}

}  // namespace ilbm
