#include "ilbm/write/header_writer.h"

#include <cstring>

#include "core/result_codes.h"
#include "host/kernel_services.h"
#include "ilbm/chunk_ids.h"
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
    storeBe16(bmhd + 0, width & 0xFFFFu);
    storeBe16(bmhd + 2, height & 0xFFFFu);
    storeBe16(bmhd + 4, 0);
    storeBe16(bmhd + 6, 0);
    bmhd[8] = static_cast<std::uint8_t>(context.bitsPerPixel);
    bmhd[9] = 0;   // no mask plane
    bmhd[10] = 1;  // ByteRun1
    bmhd[11] = 0;
    storeBe16(bmhd + 12, 0);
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
    context.rawRowBytes = context.planeRowBytes * context.bitsPerPixel;
    return FLT_SUCCESS;
}

std::int32_t imageHeaderBytes(const FilterContext& context) {
    std::int32_t bytes = kFormHeaderBytes + kChunkHeaderBytes + kBmhdBytes;
    if (context.bitsPerPixel <= 8) bytes += kChunkHeaderBytes + 3 * (1 << context.bitsPerPixel);
    return bytes;
}

// The header starts where the file ends, which the driver placed it at;
// a header written elsewhere would leave a page that no reader finds. Its
// bytes, the FORM length left 0 until message 18, start the piece that the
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
    return FLT_SUCCESS;
}

// The colours go to the piece as red, green, blue; the piece, holding the
// header alone, has room for all 256 of them.
std::int32_t writePalette(std::int32_t file, ColorTableParams& params) {
    const FilterContext& context = *params.context;
    if (context.bitsPerPixel > 8) return FLT_SUCCESS;
    const std::uint32_t colors = 1u << context.bitsPerPixel;
    OutputPiece& piece = writeState(*params.context).piece;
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
    return FLT_SUCCESS;
}

}  // namespace ilbm
