// The image data as the rows take them: one kernel block holding a stretch
// of the data, refilled with large reads as the rows use it up, and kept
// from the first row to the last. A load so makes one read per block's
// worth of data instead of a read (and, for packed rows, a seek back) per
// row, whatever buffering the host's kernel does or does not do.
#pragma once
#include <cstdint>

namespace ilbm {

// Bytes a source reads at a time (less the few a row left unused); a
// smaller block serves data that are shorter.
constexpr std::int32_t kBodySourceBytes = 64 * 1024;
// The most a row asks to hold at once: a ByteRun1 packet, control byte and
// 128 bytes. No block is smaller unless the data are.
constexpr std::int32_t kLongestPacket = 129;

// A source alone on its handle reads on from where its last read ended and
// never seeks: the kernel's position is always `heldFrom + count`. Sources
// that share a handle (one per plane of contiguous planes) seek before each
// read instead.
struct BodySource {
    std::int32_t file;
    std::uint8_t* bytes;    // the block, `capacity` bytes
    std::int32_t capacity;
    std::int32_t count;     // bytes held
    std::int32_t next;      // index of the next byte a row takes
    std::int32_t heldFrom;  // file position of bytes[0]
    std::int32_t end;       // file position the data end at: nothing at or past it is read
    std::int32_t seeks;     // not 0: each read is preceded by a seek to where it must start
};

// End position for data that run to the end of the file.
constexpr std::int32_t kBodyRunsToFileEnd = 0x7FFFFFFF;

// Allocates the block for data from `start` to `end`; the file's position
// must be on `start` when the first row is taken. FLT_ERR_NO_MEMORY when
// the block cannot be had.
std::int32_t openBodySource(BodySource& source, std::int32_t file, std::int32_t start, std::int32_t end);
// The same with a block of `capacity` bytes (at least kLongestPacket, at
// most the data's length), so that tests reach refills with small data.
std::int32_t openBodySourceSized(BodySource& source, std::int32_t file, std::int32_t start, std::int32_t end,
                                 std::int32_t capacity);
// A source on a block of `capacity` bytes the caller owns, which seeks
// before each read; allocates nothing. `capacity` is at least
// kLongestPacket or the data's length.
void openSeekingBodySource(BodySource& source, std::int32_t file, std::int32_t start, std::int32_t end,
                           std::uint8_t* bytes, std::int32_t capacity);
// Releases the block of a source from openBodySource (a source never
// opened, or opened and closed, is left as it is).
void closeBodySource(BodySource& source);

// Keeps the unused bytes and reads more after them: the count the kernel
// gave, 0 when the data or the file have ended, below 0 when the read (-1)
// or the seek before it (kBodySeekFailed) failed.
std::int32_t refillBodySource(BodySource& source);
constexpr std::int32_t kBodySeekFailed = -2;

// The code of a failed refill: FLT_ERR_FILE_SEEK or FLT_ERR_FILE_READ.
std::int32_t bodyRefillFailure(std::int32_t got);

// Makes `needed` bytes (at most the block's size) from `next` available:
// FLT_SUCCESS, the code of a failed refill, or FLT_ERR_CORRUPT_DATA when
// the data end first.
std::int32_t requireBodyBytes(BodySource& source, std::int32_t needed);

// Copies the next `length` bytes into `destination`: FLT_SUCCESS, the code
// of a failed refill, or FLT_ERR_FILE_READ when the data end first.
std::int32_t takeBodyBytes(BodySource& source, std::uint8_t* destination, std::int32_t length);

// Puts the next byte a row takes back on `position` (not past the bytes
// taken): from the bytes held when they still hold it, else by a seek and
// a refill from there. FLT_SUCCESS or FLT_ERR_FILE_SEEK.
std::int32_t rewindBodySource(BodySource& source, std::int32_t position);

// File position of the next byte a row takes.
inline std::int32_t bodyPosition(const BodySource& source) { return source.heldFrom + source.next; }

}  // namespace ilbm
