// The bytes of a save on their way to the file: gathered in one piece of at
// least kPieceBytes and written with one krnWrite, so that a save makes a
// few large kernel calls whatever the host's kernel does with them. Where a
// piece's write ends is checked once, by the position it leaves.
#pragma once
#include <cstdint>

#include "core/filter_context.h"
#include "ilbm/write/byterun1_pack.h"

namespace ilbm {

// A piece is written once it holds this much: large enough that a save
// makes about one kernel call per 128 KiB of file (the write and the check
// of where it ended), small enough to stay in the processor's cache.
constexpr std::int32_t kPieceBytes = 256 * 1024;
// The most one addition may bring: the packets of the widest plane row a
// save takes (65535 pixels).
constexpr std::int32_t kPieceAddition = packedBound(planeRowBytesFor(65535));

struct OutputPiece {
    std::int64_t fileAt;  // the file position of bytes[0]
    std::int32_t held;    // bytes gathered, not yet written
    std::uint8_t bytes[kPieceBytes + kPieceAddition];
};

// An empty piece that goes to the file at `position`.
inline void startPiece(OutputPiece& piece, std::int64_t position) {
    piece.fileAt = position;
    piece.held = 0;
}

// The file position just after the bytes gathered.
inline std::int64_t pieceEnd(const OutputPiece& piece) { return piece.fileAt + piece.held; }

// Writes the bytes gathered; FLT_SUCCESS when the position after them says
// that all of them landed, FLT_ERR_FILE_CREATE otherwise.
std::int32_t writePiece(std::int32_t file, OutputPiece& piece);

// Room for `count` (at most kPieceAddition) more bytes at bytes + held,
// writing out the piece first when it is full; null when that write
// failed, with its code in `result`. The caller adds the bytes it wrote
// there to `held`.
std::uint8_t* pieceRoom(std::int32_t file, OutputPiece& piece, std::int32_t count, std::int32_t& result);

}  // namespace ilbm
