// Colour registers that change from a given line down: what the per-line
// palette chunks (PCHG, SHAM, CTBL, BEAM) say, in one form.
#pragma once
#include <cstdint>

namespace ilbm {

// Register `reg` shows blue, green, red from image line `line` down, until
// a later change of the same register.
struct ColourChange {
    std::int32_t line;
    std::uint8_t reg;
    std::uint8_t quad[3];  // blue, green, red, as a colour table entry
};

// The changes of one image in line order (for one line, in the order they
// apply), in a kernel block; `applies` is 0 for a chunk of a form not known
// here, which is then left unapplied.
struct LineChanges {
    ColourChange* changes;
    std::int32_t count;
    std::int32_t applies;
};

// Releases the block of the changes and empties the record.
void releaseLineChanges(LineChanges& changes);

// Changes from tables of `perLine` 12-bit colours (big-endian words), one
// table per `step` lines from line 0, for registers 0 to perLine - 1; the
// tables past the image's last line are not taken. FLT_SUCCESS or
// FLT_ERR_NO_MEMORY.
std::int32_t changesFromLineTables(const std::uint8_t* words, std::int32_t tables, std::int32_t perLine,
                                   std::int32_t step, std::int32_t height, LineChanges& out);

// A 12-bit colour 0x0RGB as blue, green, red: each 4-bit value v becomes
// v * 17, so 0 stays 0 and 15 becomes 255.
inline void expand12BitColour(std::uint32_t rgb, std::uint8_t* quad) {
    quad[0] = static_cast<std::uint8_t>((rgb & 0xFu) * 17u);
    quad[1] = static_cast<std::uint8_t>(((rgb >> 4) & 0xFu) * 17u);
    quad[2] = static_cast<std::uint8_t>(((rgb >> 8) & 0xFu) * 17u);
}

}  // namespace ilbm
