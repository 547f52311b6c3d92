// One bounded walk over IFF chunks, shared by every reader of the file's
// structure (the chunks of a form, the members of a CAT, nested groups) and
// by the page editor, so that they all see the same chunks in every file.
#pragma once
#include <cstdint>

namespace ilbm {

// The bytes from `start` to `end` (exclusive) hold chunks one after the
// other; nothing of a group is ever read at or past its end.
struct IffGroup {
    std::int32_t start = 0;
    std::int32_t end = 0;
};

struct IffChunk {
    std::uint32_t id = 0;
    std::uint32_t length = 0;  // as stored, before the pad byte
    std::uint32_t type = 0;    // FORM, CAT, LIST, PROP: the type word; else 0
    std::int32_t start = 0;    // offset of the id
    std::int32_t data = 0;     // first byte after the length field
    std::int32_t next = 0;     // just after the chunk, its pad byte included
};

// iffNextChunk's answers besides a negative code.
// Bytes of a chunk header: id and length.
inline constexpr std::int32_t kIffHeaderBytes = 8;
inline constexpr std::int32_t IFF_END = 0;
inline constexpr std::int32_t IFF_CHUNK = 1;

// Reads the header of the chunk at `cursor` in `group` and moves `cursor`
// past the chunk. IFF_CHUNK with `chunk` filled and the file positioned on
// its data (after the type word of a group); IFF_END when `cursor` is the
// group's end; FLT_ERR_FILE_READ for a header cut short (fewer than 8
// bytes left, or a read falling short); FLT_ERR_BAD_FORMAT for a length
// that rounds up past the group's end or to 2^31 or more, or a group
// chunk too short for its type word; FLT_ERR_FILE_SEEK when the kernel
// cannot reach `cursor`.
std::int32_t iffNextChunk(std::int32_t file, const IffGroup& group, std::int32_t& cursor, IffChunk& chunk);

bool iffIsGroupId(std::uint32_t id);

// `count` bytes of the file from `at` into `buffer`: FLT_ERR_FILE_SEEK when
// the kernel cannot reach `at`, FLT_ERR_FILE_READ when the bytes are not
// all read.
std::int32_t iffReadAt(std::int32_t file, std::int32_t at, void* buffer, std::int32_t count);

// The members of a group chunk (FORM, CAT, LIST, PROP): after its type word
// up to its end, so that nested groups walk as their parents do.
inline IffGroup iffMembers(const IffChunk& chunk) { return {chunk.data + 4, chunk.next}; }

// Whether a file whose outermost length is odd and which ends just before
// the pad byte is taken as if the byte were there. Readers take it (the
// byte carries nothing); editors, which append after it, do not.
enum IffPadRule : std::int32_t {
    IFF_PAD_REQUIRED = 0,
    IFF_PAD_MAY_BE_MISSING = 1,
};

// Reads the outermost group header (id, length, type) at offset 0 and checks
// that it fills the file: FLT_SUCCESS with `outer` filled (its `next` is
// 8 + the length rounded up to even) and the file positioned after the type
// word; FLT_ERR_FILE_READ for a file shorter than 12 bytes;
// FLT_ERR_BAD_FORMAT when the length and the file size disagree.
std::int32_t iffReadOuter(std::int32_t file, IffPadRule rule, IffChunk& outer);

// For a file whose outermost group states a length short of the file: the
// group taken to the file's end when `accept` takes its id and type, its
// chunks, walked from after the type word, end exactly at the file's end
// (the last one's pad byte included), each one whole, and the stated end
// falls inside one of them (so cannot be the form's end). Some writers
// leave chunks they add late out of the group's length; the chunks say
// where it ends. FLT_SUCCESS with `outer` filled as iffReadOuter fills it
// (its length made the file's size - 8) and the file positioned after the
// type word; FLT_ERR_BAD_FORMAT for any other file; FLT_ERR_FILE_READ for
// one shorter than 12 bytes.
std::int32_t iffReadOuterToFileEnd(std::int32_t file, bool (*accept)(std::uint32_t id, std::uint32_t type),
                                   IffChunk& outer);

// True when the outer group's pad byte is not in the file.
bool iffOuterPadMissing(const IffChunk& outer, std::int32_t fileSize);

}  // namespace ilbm
