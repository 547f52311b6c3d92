// The buffer every copy within a file goes through, piece by piece.
#pragma once
#include <cstdint>

namespace ilbm {

// Pieces this large keep a move of many megabytes to a few kernel calls
// per 64 KiB, whatever the kernel buffers itself.
inline constexpr std::int32_t kPiece = 64 * 1024;
// What a copy falls back on when the kernel has no memory to give: a move,
// above all the one a restoring step owes, must not stop for lack of it.
inline constexpr std::int32_t kSmallPiece = 1024;

struct PieceBuffer {
    std::uint8_t* data = nullptr;
    std::int32_t size = 0;
    bool fromKernel = false;
    std::uint8_t small[kSmallPiece];
};

// Takes kPiece bytes from the kernel, or the small buffer inside when that
// fails; never fails itself.
void takePieceBuffer(PieceBuffer& buffer);
void releasePieceBuffer(PieceBuffer& buffer);

}  // namespace ilbm
