// The pages of a multi-page file as the reader and the page editor both
// count them: the FORM ILBM members of a CAT or a LIST, in file order,
// those of the LISTs inside them included (and of the CATs inside a LIST),
// each with the properties the PROP ILBM groups before it in its LISTs
// give: a LIST's PROPs apply to the FORMs after them in that LIST and in
// the groups nested in it. A CAT inside a CAT is stepped over, as any
// member that is no page.
#pragma once
#include <cstdint>

#include "iff/iff_walk.h"

namespace ilbm {

// The chunks of the PROP ILBM groups in force: each a data offset (0: none
// given) and its length as stored. A later PROP's chunk replaces an
// earlier one's.
struct PageProps {
    std::int32_t bmhd = 0;  // 20 bytes or more
    std::int32_t cmap = 0;
    std::uint32_t cmapLength = 0;
    std::int32_t camg = 0;  // 4 bytes or more
};

// Called for every page: its FORM chunk, the properties in force, and
// whether it lies inside a LIST. FLT_SUCCESS goes on, kPageWalkStop ends
// the walk (a success), any other code ends it with that code.
using PageVisit = std::int32_t (*)(void* user, const IffChunk& page, const PageProps& props, bool inList);
inline constexpr std::int32_t kPageWalkStop = 2;

// Walks the members of `group` (a CAT's or, with `isList`, a LIST's).
// FLT_SUCCESS, or the walker's code for a member cut short or too long
// (a PROP's chunks included), or the visit's.
std::int32_t walkPages(std::int32_t file, const IffGroup& group, bool isList, PageVisit visit, void* user);

}  // namespace ilbm
