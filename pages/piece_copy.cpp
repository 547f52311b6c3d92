#include "pages/piece_copy.h"

#include <algorithm>

#include "core/result_codes.h"
#include "host/kernel_services.h"
#include "ilbm/checked_write.h"
#include "ilbm/checks.h"
#include "pages/piece_buffer.h"

namespace ilbm {

namespace {

std::int32_t copyPieces(std::int32_t file, DownwardCopy& copy, std::int32_t count, std::uint8_t* piece,
                        std::int32_t most) {
    const bool toEnd = count == kToEnd;
    for (std::int32_t left = count; toEnd || left > 0;) {
        const std::int32_t want = toEnd ? most : std::min(most, left);
        if (krnSeek(file, copy.source, KRN_SEEK_SET) != copy.source) return FLT_ERR_FILE_SEEK;
        const std::int32_t got = krnRead(file, piece, want);
        if (got < 0 || (!toEnd && got != want)) return FLT_ERR_FILE_READ;
        if (got == 0) break;
        if (krnSeek(file, copy.destination, KRN_SEEK_SET) != copy.destination) return FLT_ERR_FILE_SEEK;
        putBytes(file, piece, got);
        // The position tells how much landed; a piece of which nothing
        // landed leaves the destination as it was.
        const std::int32_t reached = krnSeek(file, 0, KRN_SEEK_CUR);
        copy.destinationChanged = copy.destinationChanged || reached != copy.destination;
        if (reached != copy.destination + got) return FLT_ERR_FILE_CREATE;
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
