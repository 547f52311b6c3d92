// Which chunks give a per-line palette, and which of several an image has
// is the one that counts: the header scan and an animation's frames choose
// alike.
#pragma once
#include <cstdint>

#include "ilbm/chunk_ids.h"

namespace ilbm {

inline bool isLineChunkId(std::uint32_t id) {
    return id == ID_PCHG || id == ID_SHAM || id == ID_CTBL || id == ID_BEAM;
}

// Whether the per-line chunk `id` takes the place of the one chosen so far
// (`chosen`, 0 for none): the first PCHG wins over the other per-line
// chunks, otherwise the first of them met.
inline bool replacesLineChunk(std::uint32_t chosen, std::uint32_t id) {
    return chosen == 0 || (id == ID_PCHG && chosen != ID_PCHG);
}

}  // namespace ilbm
