#include "iff/iff_walk.h"

#include <cstdint>

#include "core/result_codes.h"
#include "host/kernel_services.h"
#include "iff/iff_bytes.h"

namespace ilbm {

namespace {

constexpr std::int32_t kHeader = kIffHeaderBytes;

// A length of 2^31 or more (after rounding up to even) points past any
// position a file can have; refusing it keeps every walk moving forward.
constexpr std::uint64_t kLengthLimit = 0x80000000u;

std::uint64_t paddedLength(std::uint32_t length) { return static_cast<std::uint64_t>(length) + (length & 1u); }

}  // namespace

bool iffIsGroupId(std::uint32_t id) { return id == ID_FORM || id == ID_CAT || id == ID_LIST || id == ID_PROP; }

std::int32_t iffNextChunk(std::int32_t file, const IffGroup& group, std::int32_t& cursor, IffChunk& chunk) {
    if (cursor >= group.end) return IFF_END;
    if (group.end - cursor < kHeader) return FLT_ERR_FILE_READ;
    if (krnSeek(file, cursor, KRN_SEEK_SET) != cursor) return FLT_ERR_FILE_SEEK;
    std::uint32_t words[2];
    if (krnRead(file, words, kHeader) != kHeader) return FLT_ERR_FILE_READ;
    swapHeaderWords(words, sizeof words);
    const std::uint64_t padded = paddedLength(words[1]);
    const std::int64_t data = static_cast<std::int64_t>(cursor) + kHeader;
    if (padded >= kLengthLimit || data + static_cast<std::int64_t>(padded) > group.end) return FLT_ERR_BAD_FORMAT;
    chunk.id = words[0];
    chunk.length = words[1];
    chunk.type = 0;
    chunk.start = cursor;
    chunk.data = static_cast<std::int32_t>(data);
    chunk.next = static_cast<std::int32_t>(data + static_cast<std::int64_t>(padded));
    if (iffIsGroupId(chunk.id)) {
        if (chunk.length < 4) return FLT_ERR_BAD_FORMAT;
        std::uint32_t type;
        if (krnRead(file, &type, 4) != 4) return FLT_ERR_FILE_READ;
        swapHeaderWords(&type, sizeof type);
        chunk.type = type;
    }
    cursor = chunk.next;
    return IFF_CHUNK;
}

bool iffOuterPadMissing(const IffChunk& outer, std::int32_t fileSize) {
    return (outer.length & 1u) != 0 && static_cast<std::uint64_t>(outer.length) + kHeader == static_cast<std::uint64_t>(fileSize);
}

std::int32_t iffReadOuter(std::int32_t file, IffPadRule rule, IffChunk& outer) {
    std::uint32_t words[3];
    krnSeek(file, 0, KRN_SEEK_SET);
    if (krnRead(file, words, 12) != 12) return FLT_ERR_FILE_READ;
    swapHeaderWords(words, sizeof words);
    const std::int32_t fileSize = krnSeek(file, 0, KRN_SEEK_END);
    if (fileSize < 0) return FLT_ERR_BAD_FORMAT;
    const std::uint64_t end = paddedLength(words[1]) + kHeader;
    // Only a file of 2^31 - 1 bytes missing its pad byte ends past what a
    // position can tell; its group could not be walked.
    if (end > static_cast<std::uint64_t>(INT32_MAX)) return FLT_ERR_BAD_FORMAT;
    const bool fills = end == static_cast<std::uint64_t>(fileSize);
    outer = IffChunk{words[0], words[1], words[2], 0, kHeader, static_cast<std::int32_t>(end)};
    if (!fills && !(rule == IFF_PAD_MAY_BE_MISSING && iffOuterPadMissing(outer, fileSize))) return FLT_ERR_BAD_FORMAT;
    if (krnSeek(file, 12, KRN_SEEK_SET) < 0) return FLT_ERR_FILE_SEEK;
    return FLT_SUCCESS;
}

std::int32_t iffReadOuterToFileEnd(std::int32_t file, bool (*accept)(std::uint32_t id, std::uint32_t type),
                                   IffChunk& outer) {
    std::uint32_t words[3];
    krnSeek(file, 0, KRN_SEEK_SET);
    if (krnRead(file, words, 12) != 12) return FLT_ERR_FILE_READ;
    swapHeaderWords(words, sizeof words);
    const std::int32_t fileSize = krnSeek(file, 0, KRN_SEEK_END);
    const std::uint64_t stated = paddedLength(words[1]) + kHeader;
    // Only a length short of the file, and only of a form that is known
    // to be written so; the chunks are walked only then.
    if (fileSize < 12 || stated >= static_cast<std::uint64_t>(fileSize) || !accept(words[0], words[2]))
        return FLT_ERR_BAD_FORMAT;
    const IffGroup chunks{12, fileSize};
    std::int32_t cursor = chunks.start;
    IffChunk chunk{};
    bool cutsAChunk = false;
    for (;;) {
        const std::int32_t stepped = iffNextChunk(file, chunks, cursor, chunk);
        if (stepped == IFF_END) break;
        if (stepped != IFF_CHUNK) return FLT_ERR_BAD_FORMAT;
        const auto start = static_cast<std::uint64_t>(chunk.start), next = static_cast<std::uint64_t>(chunk.next);
        cutsAChunk = cutsAChunk || (start < stated && stated < next);
    }
    // A stated end between two chunks is a whole form with more after it,
    // not a length that falls short.
    if (!cutsAChunk) return FLT_ERR_BAD_FORMAT;
    outer = IffChunk{words[0], static_cast<std::uint32_t>(fileSize - kHeader), words[2], 0, kHeader, fileSize};
    if (krnSeek(file, 12, KRN_SEEK_SET) < 0) return FLT_ERR_FILE_SEEK;
    return FLT_SUCCESS;
}

std::int32_t iffReadAt(std::int32_t file, std::int32_t at, void* buffer, std::int32_t count) {
    if (krnSeek(file, at, KRN_SEEK_SET) != at) return FLT_ERR_FILE_SEEK;
    return krnRead(file, buffer, count) == count ? FLT_SUCCESS : FLT_ERR_FILE_READ;
}

}  // namespace ilbm
