#include "ilbm/read/anim/anim_walk.h"

#include "core/result_codes.h"
#include "ilbm/chunk_ids.h"

namespace ilbm {

namespace {

// The member at `cursor` of a group the file's end cuts: its header read
// as it stands. IFF_CHUNK for a group header whole enough to know its id
// and type, IFF_END for anything else (a header the end cuts too).
std::int32_t cutMember(std::int32_t file, std::int32_t cursor, std::int32_t cutAt, IffChunk& member) {
    if (cutAt - cursor < 12) return IFF_END;
    std::uint8_t header[12];
    if (iffReadAt(file, cursor, header, 12) != FLT_SUCCESS) return IFF_END;
    member = IffChunk{};
    member.id = loadBe32(header);
    member.length = loadBe32(header + 4);
    member.type = loadBe32(header + 8);
    member.start = cursor;
    member.data = cursor + 8;
    const std::int64_t next = static_cast<std::int64_t>(cursor) + 8 + member.length + (member.length & 1u);
    member.next = next > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<std::int32_t>(next);
    return member.id == ID_FORM && next > cutAt ? IFF_CHUNK : IFF_END;
}

}  // namespace

void beginAnimWalk(AnimWalk& walk, const IffGroup& anim, std::int32_t cutAt) {
    walk.depth = 1;
    walk.groups[0] = anim;
    walk.cursors[0] = anim.start;
    walk.cutAt = cutAt;
}

std::int32_t nextAnimFrame(std::int32_t file, AnimWalk& walk, IffChunk& frame) {
    while (walk.depth > 0) {
        const std::int32_t level = walk.depth - 1;
        IffGroup& group = walk.groups[level];
        const std::int32_t at = walk.cursors[level];
        std::int32_t stepped = iffNextChunk(file, group, walk.cursors[level], frame);
        bool cut = false;
        if (stepped < 0 && walk.cutAt != 0 && group.end == walk.cutAt) {
            // The file ends inside this member: the last one the walk sees.
            stepped = cutMember(file, at, walk.cutAt, frame);
            walk.cursors[level] = group.end;
            cut = true;
        }
        if (stepped == IFF_END) {
            --walk.depth;
            continue;
        }
        if (stepped < 0) return stepped;
        if (frame.id != ID_FORM) continue;
        if (frame.type == ID_ILBM) {
            if (!cut) return IFF_CHUNK;
            walk.depth = 0;
            return ANIM_CUT_FRAME;
        }
        if (frame.type != ID_ANIM) continue;
        if (walk.depth == ANIM_MAX_NESTING) return FLT_ERR_BAD_FORMAT;
        walk.groups[walk.depth] = iffMembers(frame);
        if (cut) walk.groups[walk.depth].end = walk.cutAt;
        walk.cursors[walk.depth] = walk.groups[walk.depth].start;
        ++walk.depth;
    }
    return IFF_END;
}

}  // namespace ilbm
