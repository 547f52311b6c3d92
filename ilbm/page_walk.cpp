#include "ilbm/page_walk.h"

#include "core/result_codes.h"
#include "ilbm/chunk_ids.h"

namespace ilbm {

namespace {

// Nested groups deeper than this are not walked: a file of a few bytes a
// level would otherwise cost a call frame per level.
constexpr int kMaxDepth = 16;

// The chunks of a PROP ILBM into `props`.
std::int32_t readProp(std::int32_t file, const IffChunk& prop, PageProps& props) {
    const IffGroup group = iffMembers(prop);
    std::int32_t cursor = group.start;
    IffChunk chunk{};
    for (;;) {
        const std::int32_t stepped = iffNextChunk(file, group, cursor, chunk);
        if (stepped == IFF_END) return FLT_SUCCESS;
        if (stepped < 0) return stepped;
        if (chunk.id == ID_BMHD && chunk.length >= 20) props.bmhd = chunk.data;
        if (chunk.id == ID_CMAP || chunk.id == ID_CMAP_LOWER) {
            props.cmap = chunk.data;
            props.cmapLength = chunk.length;
        }
        if ((chunk.id == ID_CAMG || chunk.id == ID_CAMG_LOWER) && chunk.length >= 4) props.camg = chunk.data;
    }
}

// `isList`: the group is a LIST (its PROPs count); `inList`: it is one or
// lies inside one.
std::int32_t walkGroup(std::int32_t file, const IffGroup& group, bool isList, bool inList, PageProps props, int depth,
                       PageVisit visit, void* user) {
    std::int32_t cursor = group.start;
    IffChunk member{};
    for (;;) {
        const std::int32_t stepped = iffNextChunk(file, group, cursor, member);
        if (stepped == IFF_END) return FLT_SUCCESS;
        if (stepped < 0) return stepped;
        std::int32_t result = FLT_SUCCESS;
        if (member.id == ID_FORM && member.type == ID_ILBM) {
            result = visit(user, member, props, inList);
        } else if (member.id == ID_PROP && isList && member.type == ID_ILBM) {
            result = readProp(file, member, props);
        } else if ((member.id == ID_LIST || (member.id == ID_CAT && inList)) && depth < kMaxDepth) {
            // The group's own PROPs end with it; those in force go in.
            result = walkGroup(file, iffMembers(member), member.id == ID_LIST, true, props, depth + 1, visit, user);
        }
        if (result != FLT_SUCCESS) return result;
    }
}

}  // namespace

std::int32_t walkPages(std::int32_t file, const IffGroup& group, bool isList, PageVisit visit, void* user) {
    const std::int32_t result = walkGroup(file, group, isList, isList, PageProps{}, 0, visit, user);
    return result == kPageWalkStop ? FLT_SUCCESS : result;
}

}  // namespace ilbm
