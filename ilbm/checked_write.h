#pragma once
#include <cstdint>

#include "core/result_codes.h"
#include "host/kernel_services.h"

namespace ilbm {

// Kernel writes whose outcome is told by positions, never by krnWrite's
// result: a host's kernel may answer anything there (a service without a
// result leaves whatever its register held). A write advances the position
// by what it wrote, so one that fails or comes back short, as on a full
// disk, leaves the position short of where its bytes should end. Such a
// write must end the operation with a failure code: going on would report
// success for a page that is not there, or move other pages over bytes
// that were never written.

// True when the current position is `expected` (krnSeek answers the
// position it reached, or -1).
inline bool positionIs(std::int32_t file, std::int64_t expected) {
    return expected >= 0 && krnSeek(file, 0, KRN_SEEK_CUR) == expected;
}

// A write whose landing the caller checks afterwards, by the position at
// the end of a run of writes.
inline void putBytes(std::int32_t file, const void* data, std::int32_t count) {
    static_cast<void>(krnWrite(file, data, count));
}

// Writes `count` bytes at the current position, which the caller knows to
// be `position`; true when all of them landed.
inline bool writeExactly(std::int32_t file, const void* data, std::int32_t count, std::int64_t position) {
    putBytes(file, data, count);
    return positionIs(file, position + count);
}


}  // namespace ilbm
