#pragma once
#include <cstdint>

#include "host/kernel_services.h"

// One kernel write whose whole count must land (a count of 0 cuts the file
// at the current position). A write that fails or comes back short, as on
// a full disk, must end the operation with a failure code: going on would
// report success for a page that is not there, or move other pages over
// bytes that were never written.
inline bool writeExactly(std::int32_t file, const void* data, std::int32_t count) {
    return krnWrite(file, data, count) == count;
}
