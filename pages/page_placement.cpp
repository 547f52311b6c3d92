#include "pages/page_placement.h"

#include "core/result_codes.h"
#include "host/host_records.h"
#include "ilbm/checked_write.h"
#include "pages/byte_mover.h"
#include "pages/page_scanner.h"
#include "pages/tail_move.h"

namespace ilbm {

namespace {

// The result when the file holds no page: neither success nor an error of
// a service.
constexpr std::int32_t kNoPage = 0;

// Where an insertion put the new page.
struct Inserted {
    std::int32_t start = 0;
    std::int32_t size = 0;  // 0 when it stood there already
};

// Puts the last page before page `page`. Until the move is made, the moves
// that undo it are owed, so a failure leaves the new page last.
std::int32_t insertPage(std::int32_t file, std::int32_t page, FileState& state, Inserted& inserted) {
    PageExtent target, added;
    std::int32_t result = scanPages(file, page, target);
    if (result != FLT_SUCCESS) return result;
    if (target.count < 1) return kNoPage;
    result = scanPages(file, LAST_PAGE, added);
    if (result != FLT_SUCCESS) return result;
    if (target.start == added.start) return FLT_SUCCESS;  // it stands there already
    const std::int32_t size = added.end - added.start + 1;
    // The file grows by the chunk moved at a time: the whole page where
    // there is room for it twice, else what room is left, in steps.
    const std::int64_t room = INT32_MAX - (static_cast<std::int64_t>(added.end) + 1);
    const std::int32_t chunk = room >= size ? size : static_cast<std::int32_t>(room);
    if (chunk < 1 || static_cast<std::int64_t>(chunk) * kMostTailSteps < size) return kPastOffsetLimit;
    result = moveTailTo(file, target.start, size, chunk, state);
    if (result != FLT_SUCCESS) return result;
    inserted = {target.start, size};
    return FLT_SUCCESS;
}

}  // namespace

std::int32_t placePage(std::int32_t file, std::uint32_t placementFlags, std::uint32_t page, FileState& state) {
    Inserted inserted;
    if ((placementFlags & PLACE_REPLACE) == 0) return insertPage(file, static_cast<std::int32_t>(page), state, inserted);

    PageExtent last;
    std::int32_t result = scanPages(file, LAST_PAGE, last);
    if (result != FLT_SUCCESS) return result;
    if (last.count < 1) return kNoPage;
    if (last.count == 1) return FLT_SUCCESS;
    // Beyond the old pages the page just before the new one is replaced.
    std::int32_t target = static_cast<std::uint32_t>(last.count) > page ? static_cast<std::int32_t>(page) : last.count - 1;
    if (target == 0) target = 1;
    PageExtent old;
    result = scanPages(file, target, old);
    if (result != FLT_SUCCESS) return result;
    // Before the page that follows the old one, so that the pages and any
    // other members end up just where cutting first and inserting after
    // would put them; the old page does not move. When that page is the new
    // one itself, it stays where it is and the cut brings it forward.
    result = insertPage(file, target + 1, state, inserted);
    if (result != FLT_SUCCESS) return result;
    // Until the cut overwrites the old page, cutting the new page out again
    // gives back the file as it was, up to its former end.
    if (inserted.size != 0) state = {FileChange::grownAtEnd, {inserted.start + inserted.size, inserted.start}, {}};
    return moveBytes(file, old.end + 1, old.start, state);
}

}  // namespace ilbm
