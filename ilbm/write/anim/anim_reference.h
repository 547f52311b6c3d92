// What a frame appended to an animation the module made is coded against:
// the animation's frames replayed from the file itself (frame 1's BODY,
// then each frame's method-5 delta onto the picture two frames back), so
// that the new frame's delta changes the picture a player holds.
#pragma once
#include <cstdint>

#include "ilbm/read/anim/planar_frame.h"

namespace ilbm {

struct AnimReplay {
    std::int32_t width = 0, height = 0, planes = 0;
    std::int32_t frames = 0;       // frames in the file
    PlanarFrame pictures[2] = {};  // double buffer: frame k was made in pictures[k % 2]
    std::uint32_t lastAbsTime = 0; // the last frame's ANHD absolute time
    std::uint8_t* memory = nullptr;
};

// Replays the FORM ANIM in `file`. FLT_ERR_BAD_FORMAT for anything but an
// animation of this module's making (one FORM ANIM filling the file, frame
// 1 a ByteRun1 or plain ILBM without mask plane of at most 8 planes, later
// frames method 5 two frames back), FLT_ERR_NO_MEMORY, read errors.
std::int32_t replayAnim(std::int32_t file, AnimReplay& replay);
// The picture the next frame's delta applies to: frame frames - 1 (frame 1
// while there is none).
PlanarFrame& nextDeltaBase(AnimReplay& replay);
void releaseAnimReplay(AnimReplay& replay);

}  // namespace ilbm
