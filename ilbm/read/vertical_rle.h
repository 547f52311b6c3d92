// Compression 2, the vertical run-length coding of Atari ST paint programs:
// the BODY holds one VDAT chunk per plane. A chunk is a word giving the
// number of command bytes plus 2, the command bytes, then the data words.
// The plane's words run down its columns: column 0 (its first 16 pixels)
// from the top row to the bottom, then column 1, and so on. A command c
// (signed) stands for:
//   0      a count word n from the data, then n words copied;
//   1      a count word n from the data, then one word repeated n times;
//   below 0  -c words copied;
//   2 or more  one word repeated c times.
#pragma once
#include <cstdint>

namespace ilbm {

// Decodes one VDAT chunk's `length` data bytes into a plane of `height`
// rows of `planeRowBytes` bytes. The plane is complete once every word is
// written; commands after that are not looked at. FLT_SUCCESS, or
// FLT_ERR_BAD_FORMAT when the commands or words run out first (or the
// command count points past the chunk).
std::int32_t decodeVerticalPlane(const std::uint8_t* data, std::int32_t length, std::uint8_t* plane,
                                 std::int32_t planeRowBytes, std::int32_t height);

}  // namespace ilbm
