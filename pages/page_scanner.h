#pragma once
#include <cstdint>

namespace ilbm {

// Page number that asks for the last page.
inline constexpr std::int32_t LAST_PAGE = -1;

// Where a page of a multi-page file lies. A page's extent runs from its
// "FORM" id to its last byte, the pad byte after an odd length included.
struct PageExtent {
    // Pages counted up to the one described, so its number: the page asked
    // for, or the last one when fewer exist. 0 when the group holds none
    // (start and end are then 0 too).
    std::int32_t count = 0;
    std::int32_t start = 0;
    std::int32_t end = 0;
    bool inList = false;  // the page lies inside a LIST group of the file
};

// Walks the members of a multi-page file from offset 12 to the end of the
// file with the shared IFF walker, counting pages as the reader does (those
// inside LIST groups too), looking for page `page` (1-based; 0
// counts as 1, a number no page reaches means the last page). FLT_SUCCESS
// with *found filled; FLT_ERR_FILE_READ for a member header cut short;
// FLT_ERR_BAD_FORMAT for a member whose length rounds up past the end of
// the file or to 2^31; FLT_ERR_FILE_SEEK when a position cannot be
// reached.
std::int32_t scanPages(std::int32_t file, std::int32_t page, PageExtent& found);

// FLT_SUCCESS when the "CAT " length field gives the end of the file (pad
// byte included) and the members, walked as the scanner walks them, end
// exactly there; FLT_ERR_BAD_FORMAT when the length disagrees, or a member
// is cut short, runs past the end or misses its pad byte;
// FLT_ERR_UNSUPPORTED when a page lies inside a LIST group (read, but
// never edited); FLT_ERR_FILE_SEEK when a position cannot be reached,
// FLT_ERR_FILE_READ when the kernel fails to read bytes the file holds. A
// page appended to
// a file that fails this would not be found as a page, or would make the
// pages before it unreadable; a page deleted from it would leave a file
// the reader refuses.
std::int32_t checkMembersFillFile(std::int32_t file);

}  // namespace ilbm
