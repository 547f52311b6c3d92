#include "pages/page_scanner.h"

#include <cstdint>

#include "frame/result_codes.h"
#include "host/kernel_services.h"
#include "ilbm/chunk_ids.h"

namespace {

constexpr std::int32_t kMemberHeader = 12;

}  // namespace

std::int32_t scanPages(std::int32_t file, std::int32_t page, std::int32_t* start, std::int32_t* end) {
    if (krnSeek(file, kMemberHeader, KRN_SEEK_SET) == -1) return FLT_ERR_FILE_SEEK;
    *end = 0;
    std::int32_t wanted = page == 0 ? 1 : page;
    std::int32_t count = 0;
    std::int32_t position = kMemberHeader;
    while (count != wanted) {
        std::uint32_t words[3];
        const std::int32_t got = krnRead(file, words, kMemberHeader);
        if (got == 0) {
            if (count == 0) return 0;
            wanted = count;
            break;
        }
        // A member header cut short cannot be stepped over; the reader
        // refuses such a file in the same way.
        if (got != kMemberHeader) return FLT_ERR_FILE_READ;
        swapHeaderWords(words, sizeof words);
        // A length of 2^31 or more would step backwards: the reader refuses
        // it, and so does the walk, which thus always moves forward.
        if (words[1] >= 0x80000000u) return FLT_ERR_BAD_FORMAT;
        // Members start at even offsets: an odd length is followed by a pad
        // byte, which belongs to the member.
        const std::int64_t skip = static_cast<std::int64_t>(words[1]) + (words[1] & 1u) - 4;
        if (skip > INT32_MAX) return FLT_ERR_BAD_FORMAT;
        const std::int32_t memberStart = position;
        position = krnSeek(file, static_cast<std::int32_t>(skip), KRN_SEEK_CUR);
        if (position == -1) return FLT_ERR_FILE_SEEK;
        if (words[0] == ID_FORM && words[2] == ID_ILBM) {
            ++count;
            *start = memberStart;
            *end = position;
        }
    }
    *end -= 1;
    return count;
}
