#include "pages/byte_mover.h"

#include <algorithm>

#include "core/result_codes.h"
#include "host/kernel_services.h"
#include "ilbm/checked_write.h"
#include "pages/piece_copy.h"

namespace ilbm {

namespace {

// Moves down, front to back, until a read finds no byte left, then cuts
// the file. A move down cannot be undone, as it overwrites what lay below,
// and one stopped part-way leaves every member after it out of step: what
// is left of it is owed.
std::int32_t moveDown(std::int32_t file, std::int32_t from, std::int32_t to, FileState& state) {
    DownwardCopy copy{from, to};
    const auto owe = [&](std::int32_t code) {
        if (copy.destinationChanged) state = {FileChange::pagesMoved, {copy.source, copy.destination}};
        return code;
    };
    const std::int32_t copied = copyDownward(file, copy, kToEnd);
    if (copied != FLT_SUCCESS) return owe(copied);
    const std::int32_t newEnd = copy.destination;
    if (krnSeek(file, newEnd, KRN_SEEK_SET) != newEnd) return owe(FLT_ERR_FILE_SEEK);
    const std::uint8_t none = 0;
    putBytes(file, &none, 0);  // cuts the copy left at the end
    const std::int32_t end = krnSeek(file, 0, KRN_SEEK_END);
    if (end == newEnd) {
        state = {FileChange::pagesMoved, {}};
        return FLT_SUCCESS;
    }
    // A cut that did not happen, after no piece, changed nothing.
    copy.destinationChanged = copy.destinationChanged || end != from;
    return owe(FLT_ERR_FILE_CREATE);
}

// Moves up, back to front, after appending the gap. The bytes below the
// source end stay as they were and those above it lie `gap` higher, so
// moving those back down undoes the move at any point.
std::int32_t moveUp(std::int32_t file, std::int32_t from, std::int32_t to, FileState& state) {
    std::uint8_t piece[kPiece] = {};
    const std::int32_t gap = to - from;
    std::int32_t sourceEnd = krnSeek(file, 0, KRN_SEEK_END);
    if (sourceEnd == -1) return FLT_ERR_FILE_SEEK;
    if (state.change == FileChange::untouched) state.change = FileChange::grownAtEnd;
    for (std::int32_t left = gap; left > 0; left -= kPiece) putBytes(file, piece, std::min(left, kPiece));
    std::int32_t destinationEnd = krnSeek(file, 0, KRN_SEEK_END);
    if (destinationEnd == -1) return FLT_ERR_FILE_SEEK;
    if (destinationEnd != sourceEnd + gap) return FLT_ERR_FILE_CREATE;
    const std::int32_t most = std::min(kPiece, gap);
    while (sourceEnd > from) {
        // Also drops the appended gap, before the first piece lands there.
        state.pending = {sourceEnd + gap, sourceEnd};
        const std::int32_t count = std::min(most, sourceEnd - from);
        if (krnSeek(file, sourceEnd - count, KRN_SEEK_SET) != sourceEnd - count) return FLT_ERR_FILE_SEEK;
        if (krnRead(file, piece, count) != count) return FLT_ERR_FILE_READ;
        if (krnSeek(file, destinationEnd - count, KRN_SEEK_SET) != destinationEnd - count) return FLT_ERR_FILE_SEEK;
        if (!writeExactly(file, piece, count, destinationEnd - count)) return FLT_ERR_FILE_CREATE;
        sourceEnd -= count;
        destinationEnd -= count;
    }
    state.pending = {to, from};
    return FLT_SUCCESS;
}

}  // namespace

std::int32_t moveBytes(std::int32_t file, std::int32_t from, std::int32_t to, FileState& state) {
    if (to > from) return moveUp(file, from, to, state);
    if (to < from) return moveDown(file, from, to, state);
    return FLT_SUCCESS;
}

}  // namespace ilbm
