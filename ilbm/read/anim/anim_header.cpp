#include "ilbm/read/anim/anim_header.h"

#include "core/result_codes.h"
#include "ilbm/chunk_ids.h"

namespace ilbm {

// Layout: operation, mask (1 byte each); w, h, x, y (2 each); abstime,
// reltime (4 each); interleave, pad (1 each); bits (4).
std::int32_t parseAnimHeader(const std::uint8_t* data, std::int32_t length, AnimHeader& header) {
    if (length < ANHD_MIN_LENGTH) return FLT_ERR_BAD_FORMAT;
    header.operation = data[0];
    header.relTime = loadBe32(data + 14);
    header.interleave = data[18];
    header.bits = loadBe32(data + 20);
    return FLT_SUCCESS;
}

}  // namespace ilbm
