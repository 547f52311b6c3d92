#pragma once
#include <cstdint>

namespace ilbm {

// "CAT ", its length, "ILBM".
inline constexpr std::int32_t kCatHeaderBytes = 12;

// What the first 12 bytes of a file say: whether it starts with "CAT ",
// and its length field (0 when the file ends before it).
struct CatProbe {
    bool isCat = false;
    std::uint32_t length = 0;
};

// Reads the header from offset 0; the position is left behind it.
CatProbe probeCatHeader(std::int32_t file);
// Writes the 12-byte header of an empty multi-page file ("CAT ", length 0,
// "ILBM") at offset 0 and returns to the position it found (to the end of
// the file when that was 0). FLT_SUCCESS, or FLT_ERR_FILE_CREATE when the
// header did not land whole.
std::int32_t writeEmptyCatHeader(std::int32_t file);
// Pads the file to even length and sets the "CAT " length to its size - 8.
// FLT_ERR_FILE_SEEK when the size or the length field cannot be reached,
// FLT_ERR_FILE_CREATE when the pad or the length did not land,
// kPastOffsetLimit when a pad would make the file 2^31 bytes long.
std::int32_t fixCatLength(std::int32_t file);
// Writes `length` into the "CAT " length field, most significant byte first.
std::int32_t writeCatLength(std::int32_t file, std::uint32_t length);

}  // namespace ilbm
