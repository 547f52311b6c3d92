// The few frame buffers an animation load decodes its frames in. A delta
// changes the frame `distance` back, so frame j lives in slot j mod
// `slots`, with `slots` the largest distance of the frames decoded: a
// frame's slot then holds, until the frame is decoded, the oldest frame any
// later delta can still reach, and frame 1 stays until no frame can need it.
#pragma once
#include <cstdint>

namespace ilbm {

struct FrameRing {
    std::uint8_t* block;      // slots * frameBytes bytes, from krnAlloc
    std::int32_t slots;       // 1 to 255
    std::int32_t frameBytes;  // one decoded frame
};

// FLT_ERR_NO_MEMORY when the block cannot be allocated (or its size does
// not fit 32 bits); the slots are cleared.
std::int32_t allocateFrameRing(FrameRing& ring, std::int32_t slots, std::int32_t frameBytes);
void releaseFrameRing(FrameRing& ring);

std::uint8_t* frameSlot(const FrameRing& ring, std::int32_t frame);

// Makes frame `frame`'s slot hold the picture its delta changes (frame
// deltaBaseFrame(frame, distance)), copying it there unless it is already
// in that slot, and returns the slot. `distance` must not exceed the slots.
std::uint8_t* prepareDeltaFrame(const FrameRing& ring, std::int32_t frame, std::int32_t distance);

}  // namespace ilbm
