#include "pages/cat_header.h"

#include "core/result_codes.h"
#include "host/kernel_services.h"
#include "ilbm/checked_write.h"
#include "ilbm/chunk_ids.h"
#include "ilbm/steady_io.h"
#include "pages/edit_state.h"

namespace ilbm {

CatProbe probeCatHeader(std::int32_t file) {
    std::uint32_t header[3] = {};
    krnSeek(file, 0, KRN_SEEK_SET);
    const std::int32_t got = krnRead(file, header, sizeof header);
    swapHeaderWords(header, sizeof header);
    return {got >= 4 && header[0] == ID_CAT, header[1]};
}

std::int32_t writeEmptyCatHeader(std::int32_t file) {
    const std::int32_t position = krnSeek(file, 0, KRN_SEEK_CUR);
    const bool atStart = krnSeek(file, 0, KRN_SEEK_SET) == 0;
    std::uint32_t header[3] = {ID_CAT, 0, ID_ILBM};
    swapHeaderWords(header, sizeof header);
    const bool written = atStart && writeExactly(file, header, sizeof header, 0);
    if (position == 0) {
        krnSeek(file, 0, KRN_SEEK_END);
    } else {
        krnSeek(file, position, KRN_SEEK_SET);
    }
    return written ? FLT_SUCCESS : FLT_ERR_FILE_CREATE;
}

std::int32_t writeCatLength(std::int32_t file, std::uint32_t length) {
    std::uint8_t bytes[4];
    storeBe32(bytes, length);
    return writeSteadily(file, 4, bytes, 4);
}

// Both seeks are checked: a length computed from a failed seek, or written
// at the end instead of offset 4, would make the whole file unreadable.
std::int32_t fixCatLength(std::int32_t file) {
    const std::int32_t size = fileEndSteadily(file);
    if (size == -1) return FLT_ERR_FILE_SEEK;
    std::int32_t length = size - 8;
    if (length & 1) {
        // The pad would end the file past any position a kernel can tell.
        if (size == INT32_MAX) return kPastOffsetLimit;
        const std::uint8_t pad = 0;
        const std::int32_t padded = writeSteadily(file, size, &pad, 1);
        if (padded != FLT_SUCCESS) return padded;
        ++length;
    }
    return writeCatLength(file, static_cast<std::uint32_t>(length));
}

}  // namespace ilbm
