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
