// The frames of a FORM ANIM in file order: its FORM ILBM members, and those
// of the FORM ANIM groups nested in it, at any depth up to a bound.
#pragma once
#include <cstdint>

#include "iff/iff_walk.h"

namespace ilbm {

inline constexpr std::int32_t ANIM_MAX_NESTING = 16;

struct AnimWalk {
    IffGroup groups[ANIM_MAX_NESTING];
    std::int32_t cursors[ANIM_MAX_NESTING];
    std::int32_t depth;  // groups open, the outermost first
};

// A walk over the members of `anim` (after its type word).
void beginAnimWalk(AnimWalk& walk, const IffGroup& anim);

// The next frame: IFF_CHUNK with `frame` filled (a FORM ILBM), IFF_END after
// the last, or the walker's code. Other members are stepped over;
// FLT_ERR_BAD_FORMAT for groups nested deeper than ANIM_MAX_NESTING.
std::int32_t nextAnimFrame(std::int32_t file, AnimWalk& walk, IffChunk& frame);

}  // namespace ilbm
