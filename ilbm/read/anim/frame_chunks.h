// The chunks of one animation frame after the first: its header, its
// delta or whole BODY, and a CMAP and a per-line palette of its own.
#pragma once
#include <cstdint>

#include "iff/iff_walk.h"
#include "ilbm/read/anim/anim_header.h"

namespace ilbm {

struct FrameChunks {
    bool hasHeader;
    AnimHeader header;
    bool hasDelta;
    IffChunk delta;
    bool hasBody;
    IffChunk body;
    bool hasCmap;
    IffChunk cmap;
    // A per-line palette chunk (PCHG, SHAM, CTBL, BEAM): the first PCHG,
    // otherwise the first of them; lineId 0 when there is none.
    std::uint32_t lineId;
    IffChunk line;
};

// Walks the frame's chunks (`frame` a FORM ILBM) and reads its ANHD. A
// frame without an ANHD is a whole BODY when it has one, else damage
// (FLT_ERR_BAD_FORMAT); a later chunk of a kind replaces an earlier one.
std::int32_t scanFrameChunks(std::int32_t file, const IffChunk& frame, FrameChunks& chunks);

}  // namespace ilbm
