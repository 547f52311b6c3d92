#include "pages/byte_mover.h"

#include <algorithm>

#include "frame/result_codes.h"
#include "host/kernel_services.h"
#include "ilbm/checked_write.h"

namespace {

constexpr std::int32_t kPiece = 1024;

// One piece of a downward move: the bytes read at `from` written at `to`.
// Returns the count moved (0 at the end of the file) or a negative code.
std::int32_t pieceDown(std::int32_t file, std::int32_t from, std::int32_t to, std::uint8_t* piece) {
    if (krnSeek(file, from, KRN_SEEK_SET) == -1) return FLT_ERR_FILE_SEEK;
    const std::int32_t got = krnRead(file, piece, kPiece);
    if (got < 0) return FLT_ERR_FILE_READ;
    if (krnSeek(file, to, KRN_SEEK_SET) == -1) return FLT_ERR_FILE_SEEK;
    if (got > 0 && !writeExactly(file, piece, got)) return FLT_ERR_FILE_CREATE;
    return got;
}

// Moves down, front to back, until the end of the file. Short reads only
// make a piece smaller: the move ends when a read finds no byte left. A
// move down cannot be undone, as it overwrites what lay below, and one
// stopped half-way leaves every member after it out of step; so a piece
// that fails is tried once more before the move gives up.
std::int32_t moveDown(std::int32_t file, std::int32_t from, std::int32_t to, bool& changed) {
    std::uint8_t piece[kPiece];
    for (;;) {
        std::int32_t got = pieceDown(file, from, to, piece);
        if (got < 0) got = pieceDown(file, from, to, piece);
        if (got < 0) return got;
        if (got == 0) break;
        changed = true;
        from += got;
        to += got;
    }
    changed = true;
    // The copy left at the end must go; should the cut fail, it is tried
    // once more, since the pages would otherwise read as more than they are.
    if (!writeExactly(file, piece, 0) && !writeExactly(file, piece, 0)) return FLT_ERR_FILE_CREATE;
    return FLT_SUCCESS;
}

// Moves up, back to front. Until a failure the bytes below sourceEnd are
// untouched and those above it lie `gap` higher, so moving those back down
// undoes the move.
std::int32_t moveUp(std::int32_t file, std::int32_t from, std::int32_t to, bool& changed) {
    std::uint8_t piece[kPiece] = {};
    const std::int32_t gap = to - from;
    std::int32_t sourceEnd = krnSeek(file, 0, KRN_SEEK_END);
    if (sourceEnd == -1) return FLT_ERR_FILE_SEEK;
    std::int32_t result = FLT_SUCCESS;
    for (std::int32_t left = gap; left > 0 && result == FLT_SUCCESS; left -= kPiece) {
        if (!writeExactly(file, piece, std::min(left, kPiece))) result = FLT_ERR_FILE_CREATE;
    }
    std::int32_t destinationEnd = krnSeek(file, 0, KRN_SEEK_END);
    if (result == FLT_SUCCESS && destinationEnd != sourceEnd + gap) result = FLT_ERR_FILE_SEEK;
    while (result == FLT_SUCCESS && sourceEnd > from) {
        const std::int32_t count = std::min(kPiece, sourceEnd - from);
        if (krnSeek(file, sourceEnd - count, KRN_SEEK_SET) == -1) {
            result = FLT_ERR_FILE_SEEK;
        } else if (krnRead(file, piece, count) != count) {
            result = FLT_ERR_FILE_READ;
        } else if (krnSeek(file, destinationEnd - count, KRN_SEEK_SET) == -1) {
            result = FLT_ERR_FILE_SEEK;
        } else if (!writeExactly(file, piece, count)) {
            result = FLT_ERR_FILE_CREATE;
        } else {
            sourceEnd -= count;
            destinationEnd -= count;
        }
    }
    changed = true;
    if (result != FLT_SUCCESS) {
        bool undone = false;
        changed = moveDown(file, sourceEnd + gap, sourceEnd, undone) != FLT_SUCCESS;
    }
    return result;
}

}  // namespace

std::int32_t moveBytes(std::int32_t file, std::int32_t from, std::int32_t to, bool* changed) {
    bool moved = false;
    std::int32_t result = FLT_SUCCESS;
    if (to > from) result = moveUp(file, from, to, moved);
    if (to < from) result = moveDown(file, from, to, moved);
    if (changed != nullptr) *changed = moved;
    return result;
}
