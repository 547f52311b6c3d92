// The codec's private state of one save call.
#pragma once
#include <cstdint>

#include "core/filter_context.h"

namespace ilbm {

struct IlbmWriteState {
    std::int32_t formStart;  // file position of the image's "FORM" id
    std::int32_t reserved;
    std::int32_t bodyStart;  // file position of the first BODY data byte
    std::int64_t bodyBytes;  // BODY data bytes written so far: where the rows must end
};

inline IlbmWriteState& writeState(FilterContext& context) {
    return *static_cast<IlbmWriteState*>(context.privateState);
}

}  // namespace ilbm
