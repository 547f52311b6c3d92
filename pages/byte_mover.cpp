#include "pages/byte_mover.h"

#include <algorithm>
#include <cstring>

#include "core/result_codes.h"
#include "host/kernel_services.h"
#include "ilbm/checked_write.h"
#include "ilbm/steady_io.h"
#include "pages/piece_buffer.h"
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
        if (copy.destinationChanged) state = {FileChange::movedIntoPlace, {copy.source, copy.destination}, {}};
        return code;
    };
    const std::int32_t copied = copyDownward(file, copy, kToEnd);
    if (copied != FLT_SUCCESS) return owe(copied);
    const std::int32_t newEnd = copy.destination;
    const std::int32_t cut = cutSteadily(file, newEnd);  // cuts the copy left at the end
    if (cut == FLT_SUCCESS) {
        state = {FileChange::movedIntoPlace, {}, {}};
        return FLT_SUCCESS;
    }
    // A cut that did not happen, after no piece, changed nothing.
    copy.destinationChanged = copy.destinationChanged || fileEndSteadily(file) != from;
    return owe(cut);
}

// Moves up, back to front, after appending the gap. The bytes below the
// source end stay as they were and those above it lie `gap` higher, so
// moving those back down undoes the move at any point.
std::int32_t moveUpThrough(std::int32_t file, std::int32_t from, std::int32_t gap, FileState& state,
                           PieceBuffer& buffer) {
    std::int32_t sourceEnd = fileEndSteadily(file);
    if (sourceEnd == -1) return FLT_ERR_FILE_SEEK;
    // Refused before the file changes: no position past 2^31 - 1 can be told.
    if (static_cast<std::int64_t>(sourceEnd) + gap > INT32_MAX) return kPastOffsetLimit;
    if (state.change == FileChange::untouched) state.change = FileChange::grownAtEnd;
    std::int32_t result = appendZeros(file, sourceEnd, gap, buffer);
    if (result != FLT_SUCCESS) return result;
    std::int32_t destinationEnd = sourceEnd + gap;
    const std::int32_t most = std::min(buffer.size, gap);
    std::uint8_t* piece = buffer.data;
    while (sourceEnd > from) {
        // Also drops the appended gap, before the first piece lands there.
        state.pending = {destinationEnd, sourceEnd};
        const std::int32_t count = std::min(most, sourceEnd - from);
        std::int32_t result = readSteadily(file, sourceEnd - count, piece, count);
        if (result == FLT_SUCCESS) result = writeSteadily(file, destinationEnd - count, piece, count);
        if (result != FLT_SUCCESS) return result;
        sourceEnd -= count;
        destinationEnd -= count;
    }
    state.pending = {from + gap, from};
    return FLT_SUCCESS;
}

std::int32_t moveUp(std::int32_t file, std::int32_t from, std::int32_t to, FileState& state) {
    PieceBuffer buffer;
    takePieceBuffer(buffer);
    const std::int32_t result = moveUpThrough(file, from, to - from, state, buffer);
    releasePieceBuffer(buffer);
    return result;
}

}  // namespace

std::int32_t appendZeros(std::int32_t file, std::int32_t end, std::int32_t count, PieceBuffer& buffer) {
    if (static_cast<std::int64_t>(end) + count > INT32_MAX) return kPastOffsetLimit;
    std::memset(buffer.data, 0, static_cast<std::size_t>(buffer.size));
    for (std::int32_t at = 0; at < count; at += buffer.size) {
        const std::int32_t result = writeSteadily(file, end + at, buffer.data, std::min(count - at, buffer.size));
        if (result != FLT_SUCCESS) return result;
    }
    const std::int32_t grownEnd = fileEndSteadily(file);
    if (grownEnd == -1) return FLT_ERR_FILE_SEEK;
    return grownEnd == end + count ? FLT_SUCCESS : FLT_ERR_FILE_CREATE;
}

std::int32_t moveBytes(std::int32_t file, std::int32_t from, std::int32_t to, FileState& state) {
    if (to > from) return moveUp(file, from, to, state);
    if (to < from) return moveDown(file, from, to, state);
    return FLT_SUCCESS;
}

}  // namespace ilbm
