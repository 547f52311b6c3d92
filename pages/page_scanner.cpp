#include "pages/page_scanner.h"

#include <cstdint>

#include "core/result_codes.h"
#include "host/kernel_services.h"
#include "ilbm/chunk_ids.h"

namespace ilbm {

namespace {

constexpr std::int32_t kMemberHeader = 12;
// stepMember's answer for a member header cut short by the end of the file.
constexpr std::int32_t kCutShort = 2;

struct Member {
    std::uint32_t id, type;
    std::int32_t start;  // offset of the id
    std::int32_t next;   // offset just after the member, its pad byte included
};

// Reads the member header at `position` (the current position) and skips
// the member. Returns 1 with the member described, 0 at the end of the
// file, kCutShort, or a negative code.
std::int32_t stepMember(std::int32_t file, std::int32_t position, Member& member) {
    std::uint32_t words[3];
    const std::int32_t got = krnRead(file, words, kMemberHeader);
    if (got == 0) return 0;
    if (got < 0) return FLT_ERR_FILE_READ;
    if (got != kMemberHeader) return kCutShort;
    swapHeaderWords(words, sizeof words);
    // A length of 2^31 or more would step backwards: the reader refuses
    // it, and so does the walk, which thus always moves forward.
    if (words[1] >= 0x80000000u) return FLT_ERR_BAD_FORMAT;
    // Members start at even offsets: an odd length is followed by a pad
    // byte, which belongs to the member.
    const std::int64_t skip = static_cast<std::int64_t>(words[1]) + (words[1] & 1u) - 4;
    if (skip > INT32_MAX) return FLT_ERR_BAD_FORMAT;
    member.id = words[0];
    member.type = words[2];
    member.start = position;
    member.next = krnSeek(file, static_cast<std::int32_t>(skip), KRN_SEEK_CUR);
    if (member.next == -1) return FLT_ERR_FILE_SEEK;
    return 1;
}

}  // namespace

std::int32_t scanPages(std::int32_t file, std::int32_t page, PageExtent& found) {
    found = PageExtent{};
    if (krnSeek(file, kMemberHeader, KRN_SEEK_SET) == -1) return FLT_ERR_FILE_SEEK;
    const std::int32_t wanted = page == 0 ? 1 : page;
    std::int32_t position = kMemberHeader;
    PageExtent last{};
    while (last.count != wanted) {
        Member member{};
        const std::int32_t stepped = stepMember(file, position, member);
        // A member header cut short cannot be stepped over; the reader
        // refuses such a file in the same way.
        if (stepped == kCutShort) return FLT_ERR_FILE_READ;
        if (stepped < 0) return stepped;
        if (stepped == 0) break;
        position = member.next;
        if (member.id == ID_FORM && member.type == ID_ILBM) last = {last.count + 1, member.start, member.next - 1};
    }
    found = last;
    return FLT_SUCCESS;
}

std::int32_t checkMembersFillFile(std::int32_t file) {
    const std::int32_t size = krnSeek(file, 0, KRN_SEEK_END);
    if (size == -1 || krnSeek(file, kMemberHeader, KRN_SEEK_SET) == -1) return FLT_ERR_FILE_SEEK;
    std::int32_t position = kMemberHeader;
    for (;;) {
        Member member{};
        const std::int32_t stepped = stepMember(file, position, member);
        if (stepped == kCutShort) return FLT_ERR_BAD_FORMAT;
        if (stepped < 0) return stepped;
        if (stepped == 0) break;
        position = member.next;
    }
    return position == size ? FLT_SUCCESS : FLT_ERR_BAD_FORMAT;
}

}  // namespace ilbm
