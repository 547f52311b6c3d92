#include "pages/page_scanner.h"

#include <cstdint>

#include "core/result_codes.h"
#include "host/kernel_services.h"
#include "iff/iff_walk.h"
#include "ilbm/chunk_ids.h"
#include "ilbm/page_walk.h"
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

struct PageCount {
    std::int32_t wanted;
    PageExtent last{};
};

std::int32_t countPage(void* user, const IffChunk& page, const PageProps&, bool inList) {
    auto& count = *static_cast<PageCount*>(user);
    count.last = {count.last.count + 1, page.start, page.next - 1, inList};
    return count.last.count == count.wanted ? kPageWalkStop : FLT_SUCCESS;
}

std::int32_t noteListPage(void* user, const IffChunk&, const PageProps&, bool inList) {
    if (!inList) return FLT_SUCCESS;
    *static_cast<bool*>(user) = true;
    return kPageWalkStop;
}

}  // namespace

// Pages are counted as the reader counts them (ilbm/page_walk.h), those
// inside a LIST included.
std::int32_t scanPages(std::int32_t file, std::int32_t page, PageExtent& found) {
    found = PageExtent{};
    IffGroup group{};
    const std::int32_t sized = memberGroup(file, group);
    if (sized != FLT_SUCCESS) return sized;
    PageCount count{page == 0 ? 1 : page};
    const std::int32_t walked = walkPages(file, group, false, countPage, &count);
    if (walked != FLT_SUCCESS) return walked;
    found = count.last;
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
        if (stepped == IFF_END) break;
        // A member header cut short by the end of the file; past that
        // check the walker reads only bytes the file holds, so a read
        // that fails there is the kernel's.
        if (stepped == FLT_ERR_FILE_READ && group.end - cursor < kIffHeaderBytes) return FLT_ERR_BAD_FORMAT;
        if (stepped < 0) return stepped;
    }
    // Pages inside a LIST are read but never edited: a page moved into or
    // out of one would leave its length wrong, and the pages behind it
    // unreadable.
    bool listPages = false;
    std::int32_t walked = walkPages(file, group, false, noteListPage, &listPages);
    // The walk into the groups cannot tell a header cut short inside one
    // from a read the kernel failed: a second walk that fails alike is the
    // file's damage.
    if (walked == FLT_ERR_FILE_READ) {
        listPages = false;
        walked = walkPages(file, group, false, noteListPage, &listPages);
    }
    if (walked == FLT_ERR_FILE_SEEK) return walked;
    if (walked != FLT_SUCCESS) return FLT_ERR_BAD_FORMAT;
    return listPages ? FLT_ERR_UNSUPPORTED : FLT_SUCCESS;
}

}  // namespace ilbm
