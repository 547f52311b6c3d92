// Contiguous planes (each plane whole, one after the other) read as rows:
// one read-ahead per plane, all in one kernel block, so that a row of p
// planes costs a seek and a read per plane only when a plane's share of the
// block is used up, instead of per plane row.
#pragma once
#include <cstdint>

#include "ilbm/read/readahead/body_source.h"

namespace ilbm {

struct PlaneSources {
    BodySource* planes;    // one source per plane, seeking before each read
    std::uint8_t* block;   // their bytes, one share after the other
    std::int32_t count;
};

// Sources for `planes` planes of `planeBytes` bytes each from `start`.
// FLT_ERR_NO_MEMORY when the records or the block cannot be had (nothing
// is then held).
std::int32_t openPlaneSources(PlaneSources& sources, std::int32_t file, std::int32_t start,
                              std::int64_t planeBytes, std::int32_t planes);
void closePlaneSources(PlaneSources& sources);

// The next row of every plane, `planeRowBytes` each, one after the other
// into `row`, as an interleaved row lies.
std::int32_t takePlaneRows(PlaneSources& sources, std::uint8_t* row, std::int32_t planeRowBytes);

}  // namespace ilbm
