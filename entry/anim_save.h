// A save of FLT_SAVE_ANIM: a new FORM ANIM whose first frame is the image,
// or the image appended to one the module made as a method 5 delta; then,
// when the host gives further frames (FltAnimFrames), each of them in the
// same call, against the pictures kept from the frames before. Each frame
// is converted in a conversion of its own: the host's begin and end of the
// first frame's come before the next frame's begin.
#pragma once
#include <cstdint>

#include "core/filter_context.h"
#include "entry/save_steps.h"
#include "ilbm/write/anim/anim_reference.h"

namespace ilbm {

// An animation's save under way: the file open, and the pictures the next
// frame's delta needs once further frames are asked for.
struct AnimSession {
    std::int32_t file = -1;
    AnimReplay replay{};
};

// The call's first frame, within the host's conversion of it.
std::int32_t startAnimation(FilterContext& context, SaveRequest& request, Conversion& conversion, std::uint8_t* work,
                            AnimSession& session);
// After that conversion ended, `result` being startAnimation's: the further
// frames the host gives; then the file is closed. The frames before a
// failure stay.
std::int32_t finishAnimation(FilterContext& context, SaveRequest& request, AnimSession& session, std::int32_t result);

}  // namespace ilbm
