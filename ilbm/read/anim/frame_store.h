// The decoded frames an animation load keeps, each in a block of its own
// taken when first needed. A plain load keeps one: page k's chain is
// decoded into it, its BODY first, then each delta in place. A load that
// goes on to the next pages keeps as many as the deltas met reach back
// (two for double buffering), within a budget: frames are decoded once, in
// order, each into the slot of the oldest frame kept. A frame whose base is
// no longer kept is decoded again from its chain.
#pragma once
#include <cstdint>

#include "ilbm/read/anim/frame_index.h"

namespace ilbm {

inline constexpr std::int32_t FRAME_STORE_MAX_SLOTS = 255;  // the farthest an ANHD interleave reaches
// The most the slots of one call take together, whatever the deltas ask:
// past it, frames are decoded again from their chains instead.
inline constexpr std::int64_t FRAME_STORE_BUDGET = std::int64_t{64} << 20;

struct FrameStore {
    std::uint8_t* slots[FRAME_STORE_MAX_SLOTS];  // from krnAlloc, frameBytes each
    std::int32_t frames[FRAME_STORE_MAX_SLOTS];  // the frame each slot holds; 0 none yet
    std::int32_t used;                           // slots taken so far
    std::int32_t limit;                          // slots that may be taken, 1 to FRAME_STORE_MAX_SLOTS
    std::int32_t frameBytes;
};

void beginFrameStore(FrameStore& store, std::int32_t frameBytes);
void releaseFrameStore(FrameStore& store);

// Lets the store keep `wanted` frames, within the budget and the maximum.
void allowFrameSlots(FrameStore& store, std::int32_t wanted);

// The slot holding `frame`, or -1.
std::int32_t findFrame(const FrameStore& store, std::int32_t frame);

// How frame `frame` is made: from `first` on along the index's chainNext
// links up to `frame`, `first` itself decoded from its BODY (`fromBody`)
// or as a delta on the frame held in `anchorSlot`. `code` is FLT_SUCCESS,
// or the code of a frame of the chain that cannot be decoded.
struct FramePlan {
    std::int32_t code;
    std::int32_t first;
    bool fromBody;
    std::int32_t anchorSlot;  // -1 with fromBody
};
FramePlan planFrame(const FrameStore& store, const FrameIndex& index, std::int32_t frame);

// The slot frame `frame` is to be made in: a new one while the limit
// allows (FLT_ERR_NO_MEMORY when its block cannot be had), else that of the
// oldest frame kept, which may be the anchor itself (the delta then goes
// in place). The slot is marked as holding no frame until `holdFrame`.
std::int32_t takeSlot(FrameStore& store, std::int32_t& slot);
inline void holdFrame(FrameStore& store, std::int32_t slot, std::int32_t frame) { store.frames[slot] = frame; }

}  // namespace ilbm
