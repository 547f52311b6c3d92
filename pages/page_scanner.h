#pragma once
#include <cstdint>

// Page number that asks for the last page.
inline constexpr std::int32_t LAST_PAGE = -1;

// Walks the members of a multi-page file from offset 12 to the end of the
// file. Returns the number of the page described in *start / *end (the
// page asked for, or the last one when fewer exist; 0 counts as 1), 0 when
// the group holds no page (then *end is 0 and *start unchanged), or a
// negative code. A page's extent runs from its "FORM" id to its last byte,
// the pad byte after an odd length included.
std::int32_t scanPages(std::int32_t file, std::int32_t page, std::int32_t* start, std::int32_t* end);

// FLT_SUCCESS when the members, walked as the scanner walks them, end
// exactly at the end of the file; FLT_ERR_BAD_FORMAT when one is cut
// short, runs past the end or misses its pad byte; or the code of a failed
// read or seek. A page appended to a file that fails this would not be
// found as a page, or would make the pages before it unreadable.
std::int32_t checkMembersFillFile(std::int32_t file);
