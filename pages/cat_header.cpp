#include "pages/cat_header.h"

#include "frame/result_codes.h"
#include "host/kernel_services.h"
#include "ilbm/checked_write.h"
#include "ilbm/chunk_ids.h"

std::int32_t writeEmptyCatHeader(std::int32_t file) {
    const std::int32_t position = krnSeek(file, 0, KRN_SEEK_CUR);
    krnSeek(file, 0, KRN_SEEK_SET);
    std::uint32_t header[3] = {ID_CAT, 0, ID_ILBM};
    swapHeaderWords(header, sizeof header);
    const bool written = writeExactly(file, header, sizeof header);
    if (position == 0) {
        krnSeek(file, 0, KRN_SEEK_END);
    } else {
        krnSeek(file, position, KRN_SEEK_SET);
    }
    return written ? FLT_SUCCESS : FLT_ERR_FILE_CREATE;
}

namespace {

std::int32_t fixOnce(std::int32_t file) {
    const std::int32_t size = krnSeek(file, 0, KRN_SEEK_END);
    if (size == -1) return FLT_ERR_FILE_SEEK;
    std::int32_t length = size - 8;
    if (length & 1) {
        const std::uint8_t pad = 0;
        if (!writeExactly(file, &pad, 1)) return FLT_ERR_FILE_CREATE;
        ++length;
    }
    if (krnSeek(file, 4, KRN_SEEK_SET) == -1) return FLT_ERR_FILE_SEEK;
    std::uint8_t bytes[4];
    storeBe32(bytes, static_cast<std::uint32_t>(length));
    return writeExactly(file, bytes, 4) ? FLT_SUCCESS : FLT_ERR_FILE_CREATE;
}

}  // namespace

// Both seeks are checked: a length computed from a failed seek, or written
// at the end instead of offset 4, would make the whole file unreadable.
// For the same reason a failed fix-up is tried once more (a pad byte it
// already wrote makes the second one find an even size).
std::int32_t fixCatLength(std::int32_t file) {
    const std::int32_t result = fixOnce(file);
    return result == FLT_SUCCESS ? result : fixOnce(file);
}
