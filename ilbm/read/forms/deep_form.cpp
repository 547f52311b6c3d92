#include "core/result_codes.h"
#include "host/kernel_services.h"
#include "ilbm/chunk_ids.h"
#include "ilbm/read/deep/deep_layout.h"
#include "ilbm/read/deep/deep_pixels.h"
#include "ilbm/read/forms/deep_rows.h"
#include "ilbm/read/forms/forms.h"
#include "ilbm/read/forms/true_colour.h"
#include "ilbm/read/state/read_state.h"

namespace ilbm {

namespace {

const char* compressionNameOf(std::int32_t compression) {
    switch (compression) {
        case DEEP_NONE: return "No Compression";
        case DEEP_RUN_LENGTH: return "Run Length";
        case DEEP_HUFFMAN: return "Huffman";
        case DEEP_DYNAMIC_HUFFMAN: return "Dynamic Huffman";
        case DEEP_JPEG: return "JPEG";
        case DEEP_TVDC: return "TVDC";
        default: return "Unknown";
    }
}

// Up to `limit` bytes of the chunk the walk stands on.
std::int32_t readChunk(std::int32_t file, const IffChunk& chunk, std::uint8_t* data, std::int32_t limit) {
    const std::int32_t count = chunk.length < static_cast<std::uint32_t>(limit) ? static_cast<std::int32_t>(chunk.length) : limit;
    return krnRead(file, data, count) == count ? count : -1;
}

}  // namespace

// DGBL first, DPEL (and DLOC, TVDC) before the DBOD, which ends the scan;
// other chunks are stepped over.
std::int32_t scanDeepForm(std::int32_t file, FilterContext& context, const IffGroup& form) {
    IlbmReadState& state = readState(context);
    state.deep.layout = DeepLayout{};
    state.deep.hasTvdcTable = 0;
    startPageScan(state, deepRowPath);
    bool globals = false;
    std::int32_t cursor = form.start;
    IffChunk chunk{};
    for (;;) {
        const std::int32_t stepped = iffNextChunk(file, form, cursor, chunk);
        // A form that ends before its pixels is damage.
        if (stepped == IFF_END) return FLT_ERR_BAD_FORMAT;
        if (stepped < 0) return stepped;
        std::uint8_t data[TVDC_TABLE_BYTES];
        std::int32_t result = FLT_SUCCESS;
        if (chunk.id == ID_DGBL) {
            const std::int32_t got = readChunk(file, chunk, data, 8);
            result = got < 0 ? FLT_ERR_FILE_READ : parseDeepGlobals(data, got, state.deep.layout);
            globals = true;
        } else if (chunk.id == ID_DPEL) {
            const std::int32_t got = readChunk(file, chunk, data, DPEL_READ_BYTES);
            result = got < 0 ? FLT_ERR_FILE_READ : parseDeepElements(data, got, state.deep.layout);
        } else if (chunk.id == ID_DLOC) {
            const std::int32_t got = readChunk(file, chunk, data, 8);
            result = got < 0 ? FLT_ERR_FILE_READ : parseDeepLocation(data, got, state.deep.layout);
        } else if (chunk.id == ID_TVDC) {
            const std::int32_t got = readChunk(file, chunk, data, TVDC_TABLE_BYTES);
            result = got < 0 ? FLT_ERR_FILE_READ : parseTvdcTable(data, got, state.deep.tvdcTable);
            state.deep.hasTvdcTable = 1;
        } else if (chunk.id == ID_DBOD) {
            state.bodyOffset = chunk.data;
            state.bodyLength = static_cast<std::int32_t>(chunk.length);
            break;
        }
        if (result != FLT_SUCCESS) return result;
    }
    // The size and the element list must come before the pixels.
    if (!globals || state.deep.layout.elements == 0) return FLT_ERR_BAD_FORMAT;
    const DeepLayout& deep = state.deep.layout;
    return describeTrueColour(context, deep.width, deep.height, deep.bitsPerPixel, deep.compression,
                              compressionNameOf(deep.compression), deep.width * deep.pixelBytes);
}

}  // namespace ilbm
