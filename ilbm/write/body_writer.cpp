#include "ilbm/write/body_writer.h"

#include <cstring>

#include "core/result_codes.h"
#include "host/kernel_services.h"
#include "ilbm/checked_write.h"
#include "ilbm/chunk_ids.h"
#include "ilbm/steady_io.h"
#include "ilbm/write/byterun1_pack.h"
#include "ilbm/write/header_writer.h"
#include "ilbm/write/output_piece.h"
#include "ilbm/write/pixels_to_planes.h"
#include "ilbm/write/row_batches.h"
#include "ilbm/write/save_extras.h"
#include "ilbm/write/write_state.h"

namespace ilbm {

namespace {

// The 4-byte length field at `position`, already written once.
std::int32_t writeLength(std::int32_t file, std::int32_t position, std::uint32_t length) {
    std::uint8_t bytes[4];
    storeBe32(bytes, length);
    return writeSteadily(file, position, bytes, 4);
}

// Each plane row packed on its own, as readers that decode plane row by
// plane row expect, straight into the piece.
std::int32_t packRow(std::int32_t file, const FilterContext& context, std::int32_t planeCount,
                     const std::uint8_t* planes, OutputPiece& piece) {
    const std::int32_t bound = packedBound(context.planeRowBytes);
    for (std::int32_t k = 0; k < planeCount; ++k) {
        std::int32_t result = FLT_SUCCESS;
        std::uint8_t* out = pieceRoom(file, piece, bound, result);
        if (out == nullptr) return result;
        piece.held += packByteRun1(planes + k * context.planeRowBytes, context.planeRowBytes, out);
    }
    return FLT_SUCCESS;
}

// The next row's mask plane from the host's alpha, on the caller's thread:
// the host's callback is called nowhere else.
std::int32_t maskPlaneRow(FilterContext& context, std::uint8_t* planeRow) {
    IlbmWriteState& state = writeState(context);
    const FltSaveExtras& extras = *saveExtras(context);
    const std::int32_t answer = extras.maskRow(extras.host, state.rowsWritten, state.alpha, context.width);
    if (answer != 1) return answer;
    alphaToMaskPlane(state.alpha, context.width, planeRow, context.planeRowBytes);
    return FLT_SUCCESS;
}

}  // namespace

// "BODY" and room for its length, 0 until FLTMSG_END_WRITE_ROWS, go to the piece.
std::int32_t beginWriteRows(std::int32_t file, BandParams& params) {
    FilterContext& context = *params.context;
    IlbmWriteState& state = writeState(context);
    const std::int32_t planeCount = context.bitsPerPixel + state.maskPlanes;
    if (planeCount > kMaxWritePlanes || packedBound(context.planeRowBytes) > kPieceAddition)
        return FLT_ERR_NO_WORK_MEMORY;  // rows wider than a save takes
    std::int32_t result = FLT_SUCCESS;
    if (pieceRoom(file, state.piece, 8, result) == nullptr) return result;
    std::uint32_t words[2] = {ID_BODY, 0};
    swapHeaderWords(words, sizeof words);
    std::memcpy(state.piece.bytes + state.piece.held, words, sizeof words);
    state.piece.held += 8;
    // Positions are signed 32-bit values: data beyond them cannot be told.
    if (pieceEnd(state.piece) > INT32_MAX) return FLT_ERR_FILE_SEEK;
    state.bodyStart = static_cast<std::int32_t>(pieceEnd(state.piece));
    std::uint8_t* work = params.buffers->second;
    for (std::int32_t k = 0; k < planeCount; ++k) state.planeRows[k] = work + k * context.planeRowBytes;
    state.rowsWritten = 0;
    if (state.maskPlanes > 0) {
        state.alpha = static_cast<std::uint8_t*>(krnAlloc(static_cast<std::uint32_t>(context.width)));
        if (state.alpha == nullptr) return FLT_ERR_NO_MEMORY;
    }
    state.batches = startRowBatches(context, state.maskPlanes);
    return FLT_SUCCESS;
}

std::int32_t writeRows(std::int32_t file, BandParams& params) {
    FilterContext& context = *params.context;
    IlbmWriteState& state = writeState(context);
    std::uint8_t* mask = state.maskPlanes > 0 ? state.planeRows[context.bitsPerPixel] : nullptr;
    if (mask != nullptr) {
        const std::int32_t result = maskPlaneRow(context, mask);
        if (result != FLT_SUCCESS) return result;
    }
    ++state.rowsWritten;
    if (state.batches != nullptr) return addBatchRow(*state.batches, params.buffers->first, mask, file, state.piece);
    rowToPlanes(params.buffers->first, context.bytesPerLine, context.bitsPerPixel, state.planeRows,
                context.planeRowBytes);
    return packRow(file, context, context.bitsPerPixel + state.maskPlanes, params.buffers->second, state.piece);
}

// The pad byte and, while the header is still in the piece, the lengths go
// into the piece; its write, checked by the position it leaves, ends the
// image. Otherwise the lengths are written into their fields after it, each
// position checked: lengths written anywhere but their fields would leave a
// broken page under a save that reports success.
std::int32_t endWriteRows(std::int32_t file, BandParams& params) {
    IlbmWriteState& state = writeState(*params.context);
    OutputPiece& piece = state.piece;
    std::int32_t result = FLT_SUCCESS;
    if (state.batches != nullptr) {
        result = drainRowBatches(*state.batches, file, piece);
        endWrite(*params.context);
        if (result != FLT_SUCCESS) return result;
    }
    std::uint8_t* pad = pieceRoom(file, piece, 2, result);
    if (pad == nullptr) return result;
    std::int64_t end = pieceEnd(piece);
    // The BODY length is that of its data; the pad byte after it is no
    // part of the chunk, but is part of the FORM that holds it.
    const auto bodyLength = static_cast<std::uint32_t>(end - state.bodyStart);
    if (bodyLength & 1) {
        *pad++ = 0;
        ++piece.held;
        ++end;
    }
    auto formLength = static_cast<std::uint32_t>(end - state.formStart - 8);
    if (formLength & 1) {  // cannot be, every chunk before being even
        *pad = 0;
        ++piece.held;
        ++formLength;
    }
    if (piece.fileAt == state.formStart) {
        storeBe32(piece.bytes + 4, formLength);
        storeBe32(piece.bytes + (state.bodyStart - 4 - state.formStart), bodyLength);
        return writePiece(file, piece);
    }
    result = writePiece(file, piece);
    if (result != FLT_SUCCESS) return result;
    result = writeLength(file, state.bodyStart - 4, bodyLength);
    if (result != FLT_SUCCESS) return result;
    return writeLength(file, state.formStart + 4, formLength);
}

std::int32_t endWrite(FilterContext& context) {
    if (context.privateState == nullptr) return FLT_SUCCESS;
    IlbmWriteState& state = writeState(context);
    stopRowBatches(state.batches);
    state.batches = nullptr;
    if (state.alpha != nullptr) krnFree(state.alpha);
    state.alpha = nullptr;
    return FLT_SUCCESS;
}

}  // namespace ilbm
