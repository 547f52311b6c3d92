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

// The kernel's position is always `heldFrom + count`: the source reads on
// from where its last read ended and never seeks.
struct BodySource {
    std::int32_t file;
    std::uint8_t* bytes;    // the block, `capacity` bytes
    std::int32_t capacity;
    std::int32_t count;     // bytes held
    std::int32_t next;      // index of the next byte a row takes
    std::int32_t heldFrom;  // file position of bytes[0]
    std::int32_t end;       // file position the data end at: nothing at or past it is read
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
// Releases the block (a source never opened, or opened and closed, is left
// as it is).
void closeBodySource(BodySource& source);

// Keeps the unused bytes and reads more after them: the count the kernel
// gave, 0 when the data or the file have ended, -1 when the read failed.
std::int32_t refillBodySource(BodySource& source);

// Makes `needed` bytes (at most the block's size) from `next` available:
// FLT_SUCCESS, FLT_ERR_FILE_READ when a read failed, FLT_ERR_CORRUPT_DATA
// when the data end first.
std::int32_t requireBodyBytes(BodySource& source, std::int32_t needed);

// Copies the next `length` bytes into `destination`: FLT_SUCCESS, or
// FLT_ERR_FILE_READ when a read fails or the data end first.
std::int32_t takeBodyBytes(BodySource& source, std::uint8_t* destination, std::int32_t length);

// File position of the next byte a row takes.
inline std::int32_t bodyPosition(const BodySource& source) { return source.heldFrom + source.next; }

}  // namespace ilbm
