// The frames of a FORM ANIM in file order: its FORM ILBM members, and those
// of the FORM ANIM groups nested in it, at any depth up to a bound.
#pragma once
#include <cstdint>

#include "iff/iff_walk.h"

namespace ilbm {

inline constexpr std::int32_t ANIM_MAX_NESTING = 16;

// nextAnimFrame's answer for the frame a file cut short ends in.
inline constexpr std::int32_t ANIM_CUT_FRAME = 2;

struct AnimWalk {
    IffGroup groups[ANIM_MAX_NESTING];
    std::int32_t cursors[ANIM_MAX_NESTING];
    std::int32_t depth;   // groups open, the outermost first
    std::int32_t cutAt;   // the file's end when it ends inside the animation, else 0
};

// A walk over the members of `anim` (after its type word). With `cutAt`
// not 0 the file ends there, inside the animation: `anim` ends there too.
void beginAnimWalk(AnimWalk& walk, const IffGroup& anim, std::int32_t cutAt = 0);

// The next frame: IFF_CHUNK with `frame` filled (a FORM ILBM), IFF_END after
// the last, or the walker's code. Other members are stepped over;
// FLT_ERR_BAD_FORMAT for groups nested deeper than ANIM_MAX_NESTING. In a
// file cut short, the FORM ILBM the file ends in is ANIM_CUT_FRAME (its
// `start` known, `next` past the file's end) and ends the walk; a nested
// FORM ANIM the file ends in is walked up to the end.
std::int32_t nextAnimFrame(std::int32_t file, AnimWalk& walk, IffChunk& frame);

}  // namespace ilbm
