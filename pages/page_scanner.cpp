#include "pages/page_scanner.h"

#include <cstdint>

#include "core/result_codes.h"
#include "host/kernel_services.h"
#include "iff/iff_walk.h"
#include "ilbm/chunk_ids.h"
#include "ilbm/steady_io.h"

namespace ilbm {

namespace {

constexpr std::int32_t kMembersStart = 12;

// The members of a multi-page file as an editor sees them: from after the
// "CAT " header to the end of the file, which is where the reader's group
// ends in every file it reads with its pad byte present. A file missing
// its final pad byte has a last member that rounds up past the end, so
// it is refused here: a page appended after it would start at an odd
// offset.
std::int32_t memberGroup(std::int32_t file, IffGroup& group) {
    const std::int32_t size = krnSeek(file, 0, KRN_SEEK_END);
    if (size == -1) return FLT_ERR_FILE_SEEK;
    group = {kMembersStart, size};
    return FLT_SUCCESS;
}

bool isPage(const IffChunk& member) { return member.id == ID_FORM && member.type == ID_ILBM; }

}  // namespace

std::int32_t scanPages(std::int32_t file, std::int32_t page, PageExtent& found) {
    found = PageExtent{};
    IffGroup group{};
    const std::int32_t sized = memberGroup(file, group);
    if (sized != FLT_SUCCESS) return sized;
    const std::int32_t wanted = page == 0 ? 1 : page;
    std::int32_t cursor = group.start;
    PageExtent last{};
    while (last.count != wanted) {
        IffChunk member{};
        const std::int32_t stepped = iffNextChunk(file, group, cursor, member);
        if (stepped == IFF_END) break;
        if (stepped < 0) return stepped;
        if (isPage(member)) last = {last.count + 1, member.start, member.next - 1};
    }
    found = last;
    return FLT_SUCCESS;
}

std::int32_t checkMembersFillFile(std::int32_t file) {
    // The CAT length must give the file's end as the reader checks it, pad
    // byte included: a file the reader refuses is not edited either.
    IffChunk outer{};
    const std::int32_t opened = iffReadOuter(file, IFF_PAD_REQUIRED, outer);
    // A header that cannot be read whole is the file's damage only when
    // the file is too short to hold it; else the kernel failed to read.
    if (opened == FLT_ERR_FILE_READ) return fileEndSteadily(file) < kMembersStart ? FLT_ERR_BAD_FORMAT : opened;
    if (opened != FLT_SUCCESS) return opened;
    IffGroup group{};
    const std::int32_t sized = memberGroup(file, group);
    if (sized != FLT_SUCCESS) return sized;
    std::int32_t cursor = group.start;
    for (;;) {
        IffChunk member{};
        const std::int32_t stepped = iffNextChunk(file, group, cursor, member);
        // The walk ends exactly at the group's end or not at all.
        if (stepped == IFF_END) return FLT_SUCCESS;
        // A member header cut short by the end of the file; past that
        // check the walker reads only bytes the file holds, so a read
        // that fails there is the kernel's.
        if (stepped == FLT_ERR_FILE_READ && group.end - cursor < kIffHeaderBytes) return FLT_ERR_BAD_FORMAT;
        if (stepped < 0) return stepped;
    }
}

}  // namespace ilbm
