// What a read of a FORM DEEP keeps from its chunk scan to its rows.
#pragma once
#include <cstdint>

#include "ilbm/read/deep/deep_layout.h"

namespace ilbm {

// The pixel layout, and the table of a TVDC body.
struct DeepState {
    DeepLayout layout;
    std::int16_t tvdcTable[16];
    std::int32_t hasTvdcTable;
};

}  // namespace ilbm
