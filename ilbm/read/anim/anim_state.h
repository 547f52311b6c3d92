// What a read of a FORM ANIM keeps from its header to the end of the call.
#pragma once
#include <cstdint>

#include "iff/iff_walk.h"
#include "ilbm/read/anim/anim_walk.h"
#include "ilbm/read/anim/frame_index.h"
#include "ilbm/read/anim/frame_store.h"

namespace ilbm {

// The frames' group, the frame the page shows, the walk positioned after
// it (where the next page's frame is looked for), where frames 1 to it are
// and what each is built on, the frames decoded, the first frame's
// compression name (a method 0 frame's), and the file's end when it ends
// inside the animation (else 0).
struct AnimState {
    IffGroup frames;
    std::int32_t frame;
    AnimWalk cursor;
    FrameIndex index;
    FrameStore store;
    char bodyName[20];
    std::int32_t cutAt;
};

}  // namespace ilbm
