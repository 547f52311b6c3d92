#include "ilbm/read/anim/anim_walk.h"

#include "core/result_codes.h"
#include "ilbm/chunk_ids.h"

namespace ilbm {

void beginAnimWalk(AnimWalk& walk, const IffGroup& anim) {
    walk.depth = 1;
    walk.groups[0] = anim;
    walk.cursors[0] = anim.start;
}

std::int32_t nextAnimFrame(std::int32_t file, AnimWalk& walk, IffChunk& frame) {
    while (walk.depth > 0) {
        const std::int32_t level = walk.depth - 1;
        const std::int32_t stepped = iffNextChunk(file, walk.groups[level], walk.cursors[level], frame);
        if (stepped == IFF_END) {
            --walk.depth;
            continue;
        }
        if (stepped < 0) return stepped;
        if (frame.id != ID_FORM) continue;
        if (frame.type == ID_ILBM) return IFF_CHUNK;
        if (frame.type != ID_ANIM) continue;
        if (walk.depth == ANIM_MAX_NESTING) return FLT_ERR_BAD_FORMAT;
        walk.groups[walk.depth] = iffMembers(frame);
        walk.cursors[walk.depth] = walk.groups[walk.depth].start;
        ++walk.depth;
    }
    return IFF_END;
}

}  // namespace ilbm
