#include "pages/page_placement.h"

#include <algorithm>

#include "frame/result_codes.h"
#include "host/host_records.h"
#include "host/kernel_services.h"
#include "ilbm/checked_write.h"
#include "pages/byte_mover.h"
#include "pages/page_scanner.h"

namespace {

constexpr std::int32_t kPiece = 1024;

// Copies `count` bytes from `source` to `destination`, which lies below it.
std::int32_t copyDown(std::int32_t file, std::int32_t source, std::int32_t destination, std::int32_t count) {
    std::uint8_t piece[kPiece];
    while (count > 0) {
        const std::int32_t want = std::min(count, kPiece);
        if (krnSeek(file, source, KRN_SEEK_SET) == -1) return FLT_ERR_FILE_SEEK;
        if (krnRead(file, piece, want) != want) return FLT_ERR_FILE_READ;
        if (krnSeek(file, destination, KRN_SEEK_SET) == -1) return FLT_ERR_FILE_SEEK;
        if (!writeExactly(file, piece, want)) return FLT_ERR_FILE_CREATE;
        source += want;
        destination += want;
        count -= want;
    }
    return FLT_SUCCESS;
}

// Puts the last page before page `page`. The copy buffer is a local one,
// so nothing can be missing once the first byte moves; a failure after the
// gap was opened closes it again, leaving the new page last.
std::int32_t insertPage(std::int32_t file, std::int32_t page, bool* moved) {
    std::int32_t targetStart = 0, targetEnd = 0;
    std::int32_t found = scanPages(file, page, &targetStart, &targetEnd);
    if (found < 1) return found;
    std::int32_t newStart = 0, newEnd = 0;
    found = scanPages(file, LAST_PAGE, &newStart, &newEnd);
    if (found < 1) return found;
    if (targetStart == newStart) return FLT_SUCCESS;  // it stands there already
    const std::int32_t size = newEnd - newStart + 1;

    bool changed = false;
    std::int32_t result = moveBytes(file, targetStart, targetStart + size, &changed);
    if (result != FLT_SUCCESS) {
        *moved = *moved || changed;
        return result;
    }
    result = copyDown(file, newStart + size, targetStart, size);
    if (result == FLT_SUCCESS) {
        const std::uint8_t none = 0;
        if (krnSeek(file, newStart + size, KRN_SEEK_SET) == -1) {
            result = FLT_ERR_FILE_SEEK;
        } else if (!writeExactly(file, &none, 0)) {  // drops the second copy at the end
            result = FLT_ERR_FILE_CREATE;
        } else {
            *moved = true;
            return FLT_SUCCESS;
        }
    }
    if (moveBytes(file, targetStart + size, targetStart) != FLT_SUCCESS) *moved = true;
    return result;
}

}  // namespace

std::int32_t placePage(std::int32_t file, std::uint32_t placementFlags, std::uint32_t page, bool* moved) {
    *moved = false;
    const auto asked = static_cast<std::int32_t>(page);
    if ((placementFlags & PLACE_REPLACE) == 0) return insertPage(file, asked, moved);

    std::int32_t newStart = 0, newEnd = 0;
    const std::int32_t count = scanPages(file, LAST_PAGE, &newStart, &newEnd);
    if (count < 1) return count;
    if (count == 1) return FLT_SUCCESS;
    // Beyond the old pages the page just before the new one is replaced.
    const std::int32_t target = static_cast<std::uint32_t>(count) > page ? asked : count - 1;
    std::int32_t start = 0, end = 0;
    const std::int32_t found = scanPages(file, target, &start, &end);
    if (found < 1) return found;
    bool changed = false;
    const std::int32_t result = moveBytes(file, end + 1, start, &changed);
    *moved = changed;
    if (result != FLT_SUCCESS) return result;
    if (newStart == end + 1) return FLT_SUCCESS;
    return insertPage(file, asked, moved);
}
