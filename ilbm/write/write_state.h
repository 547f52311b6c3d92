// The codec's private state of one save call.
#pragma once
#include <cstdint>

#include "core/filter_context.h"
#include "ilbm/write/output_piece.h"

namespace ilbm {

struct RowBatches;

// 24 image planes and a mask plane.
constexpr std::int32_t kMaxWritePlanes = 25;

struct IlbmWriteState {
    std::int32_t formStart;  // file position of the image's "FORM" id
    std::int32_t maskPlanes;  // 1 when each row ends in a mask plane, else 0
    std::int32_t bodyStart;  // file position of the first BODY data byte
    std::uint8_t* planeRows[kMaxWritePlanes];  // into the driver's work buffer, one per plane
    // Everything from the FORM id on passes through here: the header, the
    // palette and the packed rows, a piece at a time. Part of the state, so
    // it lives exactly as long as the save, on every path the driver takes.
    OutputPiece piece;
    // The workers that pack the rows, from FLTMSG_BEGIN_WRITE_ROWS until
    // FLTMSG_END_WRITE_ROWS or FLTMSG_END_WRITE, whichever comes first;
    // null while rows are packed inline.
    RowBatches* batches;
    // With a mask plane: the host's alpha of one row, and the rows done.
    std::uint8_t* alpha;
    std::int32_t rowsWritten;
};

inline IlbmWriteState& writeState(FilterContext& context) {
    return *static_cast<IlbmWriteState*>(context.privateState);
}

}  // namespace ilbm
