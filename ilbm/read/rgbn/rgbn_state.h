// What a read of a FORM RGB8 or RGBN keeps from its chunk scan to its rows.
#pragma once
#include <cstdint>

#include "ilbm/read/rgbn/run_pixels.h"

namespace ilbm {

// Which words the body holds, and the run the rows stand in.
struct RgbnState {
    std::int32_t form;
    RunPixelStream stream;
};

}  // namespace ilbm
