#pragma once
#include <cstdint>

// Moves the file's last page, just appended, to page `page` (1-based; 0
// acts as 1): PLACE_REPLACE puts it in that page's place, PLACE_INSERT
// before it (replace wins when both are set). Returns FLT_SUCCESS, 0 when
// the file holds no page, or a negative code. *moved tells whether pages
// other than the new one were moved or cut, in which case the file cannot
// simply be cut back to its length before the save.
std::int32_t placePage(std::int32_t file, std::uint32_t placementFlags, std::uint32_t page, bool* moved);
