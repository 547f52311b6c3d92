// Copies within a file to lower offsets, piece by piece.
#pragma once
#include <cstdint>

namespace ilbm {

// A count that copies every byte up to the end of the file.
inline constexpr std::int32_t kToEnd = -1;

// Where a copy to lower offsets stands: it advances as pieces land.
struct DownwardCopy {
    std::int32_t source = 0;
    std::int32_t destination = 0;  // below source
    bool destinationChanged = false;  // a byte may have landed there
};

// Copies within the file front to back, from copy.source down to
// copy.destination: `count` bytes, each piece read whole, or with kToEnd
// every byte up to the end of the file, where a short read only makes a
// piece smaller. No piece is longer than the distance between source and
// destination, so a piece that lands only in part never overwrites the
// bytes it was copying: what is left can still be copied from where it
// was. Returns FLT_SUCCESS or the code of the first seek, read or write
// that failed (FLT_ERR_FILE_CREATE for a write that did not land whole,
// FLT_ERR_FILE_READ when the file ends before `count` bytes); `copy`
// then tells how far it came.
std::int32_t copyDownward(std::int32_t file, DownwardCopy& copy, std::int32_t count);

}  // namespace ilbm
