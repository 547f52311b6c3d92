#include "ilbm/write/header_writer.h"

#include <algorithm>
#include <cstring>

#include "core/result_codes.h"
#include "host/kernel_services.h"
#include "ilbm/chunk_ids.h"
#include "ilbm/write/save_extras.h"
#include "ilbm/write/write_state.h"

namespace ilbm {

namespace {

// Bytes added to the piece, which has room for them: the first bytes of a
// save, or the palette right after them.
void addBytes(OutputPiece& piece, const void* data, std::int32_t count) {
    std::memcpy(piece.bytes + piece.held, data, static_cast<std::size_t>(count));
    piece.held += count;
}

void addHeaderWords(OutputPiece& piece, std::uint32_t first, std::uint32_t second) {
    std::uint32_t words[2] = {first, second};
    swapHeaderWords(words, sizeof words);
    addBytes(piece, words, sizeof words);
}

constexpr std::int32_t kFormHeaderBytes = 12;  // "FORM", length, "ILBM"
constexpr std::int32_t kBmhdBytes = 20;
constexpr std::int32_t kChunkHeaderBytes = 8;

void buildBmhd(const FilterContext& context, std::uint8_t (&bmhd)[20]) {
    const auto width = static_cast<std::uint32_t>(context.width);
    const auto height = static_cast<std::uint32_t>(context.height);
    // The aspect of one pixel, not of the picture: square unless told.
    std::uint32_t aspectX = 1, aspectY = 1;
    if (saveAsks(context, FLT_SAVE_ASPECT)) {
        aspectX = saveExtras(context)->xAspect;
        aspectY = saveExtras(context)->yAspect;
    }
    const std::uint32_t transparent =
        saveAsks(context, FLT_SAVE_TRANSPARENT) ? static_cast<std::uint32_t>(saveExtras(context)->transparentColour) : 0;
    storeBe16(bmhd + 0, width & 0xFFFFu);
    storeBe16(bmhd + 2, height & 0xFFFFu);
    storeBe16(bmhd + 4, 0);
    storeBe16(bmhd + 6, 0);
    bmhd[8] = static_cast<std::uint8_t>(context.bitsPerPixel);
    bmhd[9] = maskingOf(context);
    bmhd[10] = 1;  // ByteRun1
    bmhd[11] = 0;
    storeBe16(bmhd + 12, transparent);
    bmhd[14] = static_cast<std::uint8_t>(aspectX);
    bmhd[15] = static_cast<std::uint8_t>(aspectY);
    storeBe16(bmhd + 16, width & 0xFFFFu);
    storeBe16(bmhd + 18, height & 0xFFFFu);
}

}  // namespace

std::int32_t writeStateSize(std::int32_t* sizeOut) {
    *sizeOut = static_cast<std::int32_t>(sizeof(IlbmWriteState));
    return FLT_SUCCESS;
}

std::int32_t prepareWrite(PrepareParams& params) {
    FilterContext& context = *params.context;
    const SaveRequest& request = *params.request;
    context.width = request.bitmap->width;
    context.height = request.bitmap->height;
    context.formatId = request.formatId;
    context.saveFlags = request.flags;
    if (request.bitsPerPixel == 24) context.saveFlags |= SAVE_FLAG_24_BIT;
    context.bitsPerPixel = request.bitsPerPixel;
    context.planeRowBytes = planeRowBytesFor(context.width);
    context.orientation = ORIENTATION_TOP_DOWN;
    const std::int32_t extras = checkSaveExtras(context);
    if (extras != FLT_SUCCESS) return extras;
    // The mask plane is packed after the image planes of each row.
    writeState(context).maskPlanes = maskingOf(context) == 1 ? 1 : 0;
    context.rawRowBytes = context.planeRowBytes * (context.bitsPerPixel + writeState(context).maskPlanes);
    return FLT_SUCCESS;
}

std::int32_t imageHeaderBytes(const FilterContext& context) {
    std::int32_t bytes = kFormHeaderBytes + kChunkHeaderBytes + kBmhdBytes;
    if (context.bitsPerPixel <= 8) bytes += kChunkHeaderBytes + 3 * static_cast<std::int32_t>(mapColours(context));
    return bytes + static_cast<std::int32_t>(extraChunkBytes(context));
}

// The header starts where the file ends, which the driver placed it at;
// a header written elsewhere would leave a page that no reader finds. Its
// bytes, the FORM length left 0 until FLTMSG_END_WRITE_ROWS, start the piece that the
// palette and the rows follow in, so they reach the file with the first
// write; where that write ends tells whether they landed.
std::int32_t writeHeader(std::int32_t file, FilterContext& context) {
    IlbmWriteState& state = writeState(context);
    state.formStart = krnSeek(file, 0, KRN_SEEK_CUR);
    if (state.formStart == -1) return FLT_ERR_FILE_SEEK;
    startPiece(state.piece, state.formStart);

    std::uint8_t bmhd[kBmhdBytes];
    buildBmhd(context, bmhd);
    addHeaderWords(state.piece, ID_FORM, 0);
    std::uint32_t type = ID_ILBM;
    swapHeaderWords(&type, 4);
    addBytes(state.piece, &type, 4);
    addHeaderWords(state.piece, ID_BMHD, sizeof bmhd);
    addBytes(state.piece, bmhd, sizeof bmhd);
    if (saveAsks(context, FLT_SAVE_CAMG)) {
        addHeaderWords(state.piece, ID_CAMG, 4);
        std::uint8_t camg[4];
        storeBe32(camg, saveExtras(context)->camg);
        addBytes(state.piece, camg, 4);
    }
    return FLT_SUCCESS;
}

namespace {

// The host's chunks after the colour map, each followed by its pad byte
// when odd, in parts no larger than one addition to the piece.
std::int32_t writeHostChunks(std::int32_t file, const FilterContext& context, OutputPiece& piece) {
    if (!saveAsks(context, FLT_SAVE_CHUNKS)) return FLT_SUCCESS;
    const FltSaveExtras& extras = *saveExtras(context);
    std::int32_t result = FLT_SUCCESS;
    for (std::uint32_t i = 0; i < extras.chunkCount; ++i) {
        const FltChunk& chunk = extras.chunks[i];
        if (pieceRoom(file, piece, kChunkHeaderBytes, result) == nullptr) return result;
        addHeaderWords(piece, chunk.id, chunk.length);
        std::uint32_t done = 0;
        while (done < chunk.length) {
            const auto part = static_cast<std::int32_t>(
                std::min<std::uint32_t>(chunk.length - done, static_cast<std::uint32_t>(kPieceAddition)));
            if (pieceRoom(file, piece, part, result) == nullptr) return result;
            addBytes(piece, chunk.data + done, part);
            done += static_cast<std::uint32_t>(part);
        }
        if ((chunk.length & 1) != 0) {
            std::uint8_t* pad = pieceRoom(file, piece, 1, result);
            if (pad == nullptr) return result;
            *pad = 0;
            ++piece.held;
        }
    }
    return FLT_SUCCESS;
}

}  // namespace

// The colours go to the piece as red, green, blue; the piece, holding the
// header alone, has room for all 256 of them. The host's chunks follow.
std::int32_t writePalette(std::int32_t file, ColorTableParams& params) {
    const FilterContext& context = *params.context;
    OutputPiece& piece = writeState(*params.context).piece;
    if (context.bitsPerPixel > 8) return writeHostChunks(file, context, piece);
    const std::uint32_t colors = mapColours(context);
    std::int32_t result = FLT_SUCCESS;
    std::uint8_t* out = pieceRoom(file, piece, kChunkHeaderBytes + 3 * 256, result);
    if (out == nullptr) return result;
    addHeaderWords(piece, ID_CMAP, 3 * colors);
    out += kChunkHeaderBytes;
    for (std::uint32_t i = 0; i < colors; ++i) {
        const HostColorEntry& entry = params.colorTable->entries[i];
        out[0] = entry.red;
        out[1] = entry.green;
        out[2] = entry.blue;
        out += 3;
    }
    piece.held += static_cast<std::int32_t>(3 * colors);
    return writeHostChunks(file, context, piece);
}

}  // namespace ilbm
