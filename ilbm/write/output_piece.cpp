#include "ilbm/write/output_piece.h"

#include "core/result_codes.h"
#include "ilbm/checked_write.h"
#include "ilbm/checks.h"

namespace ilbm {

std::int32_t writePiece(std::int32_t file, OutputPiece& piece) {
    if (piece.held == 0) return FLT_SUCCESS;
    const bool landed = writeExactly(file, piece.bytes, piece.held, piece.fileAt);
    startPiece(piece, pieceEnd(piece));
    return landed ? FLT_SUCCESS : FLT_ERR_FILE_CREATE;
}

std::uint8_t* pieceRoom(std::int32_t file, OutputPiece& piece, std::int32_t count, std::int32_t& result) {
    ILBM_CHECK(count >= 0 && count <= kPieceAddition);
    result = FLT_SUCCESS;
    if (piece.held + count > static_cast<std::int32_t>(sizeof piece.bytes)) {
        result = writePiece(file, piece);
        if (result != FLT_SUCCESS) return nullptr;
    }
    return piece.bytes + piece.held;
}

}  // namespace ilbm
