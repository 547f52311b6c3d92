#include "pages/piece_copy.h"

#include <algorithm>

#include "core/result_codes.h"
#include "host/kernel_services.h"
#include "ilbm/checked_write.h"
#include "ilbm/checks.h"
#include "ilbm/steady_io.h"
#include "pages/piece_buffer.h"

namespace ilbm {

namespace {

std::int32_t copyPieces(std::int32_t file, DownwardCopy& copy, std::int32_t count, std::uint8_t* piece,
                        std::int32_t most) {
    const bool toEnd = count == kToEnd;
    for (std::int32_t left = count; toEnd || left > 0;) {
        const std::int32_t want = toEnd ? most : std::min(most, left);
        std::int32_t got = 0;
        const std::int32_t read = toEnd ? readUpToSteadily(file, copy.source, piece, want, got)
                                        : readSteadily(file, copy.source, piece, want);
        if (read != FLT_SUCCESS) return read;
        if (!toEnd) got = want;
        if (got == 0) break;
        // A piece of which nothing landed leaves the destination as it was.
        const std::int32_t written = writeSteadily(file, copy.destination, piece, got, &copy.destinationChanged);
        if (written != FLT_SUCCESS) return written;
        copy.source += got;
        copy.destination += got;
        if (!toEnd) left -= got;
    }
    return FLT_SUCCESS;
}

}  // namespace

std::int32_t copyDownward(std::int32_t file, DownwardCopy& copy, std::int32_t count) {
    ILBM_CHECK(copy.destination < copy.source);
    PieceBuffer buffer;
    takePieceBuffer(buffer);
    const std::int32_t result =
        copyPieces(file, copy, count, buffer.data, std::min(buffer.size, copy.source - copy.destination));
    releasePieceBuffer(buffer);
    return result;
}

}  // namespace ilbm
