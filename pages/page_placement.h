#pragma once
#include <cstdint>

#include "pages/edit_state.h"

namespace ilbm {

// Moves the file's last page, just appended, to page `page` (1-based; 0
// acts as 1): PLACE_REPLACE puts it in that page's place, PLACE_INSERT
// before it (replace wins when both are set). Returns FLT_SUCCESS, 0 when
// the file holds no page, or a negative code; *state, grown at the end on
// entry, tells what the file holds afterwards.
//
// A replacement first inserts the new page behind the page it replaces,
// which can fail for lack of room but be undone, and only then cuts the
// old page, which only shrinks the file: a failure never loses a page.
std::int32_t placePage(std::int32_t file, std::uint32_t placementFlags, std::uint32_t page, FileState& state);

}  // namespace ilbm
