// FORM RGFX: a picture described by an RGHD header of thirteen big-endian
// 32-bit words (left and top edge, width, height, page width and height,
// depth, bits per pixel, bytes per line, compression, x and y aspect,
// bitmap type), its colours in an RCOL chunk (a flags word, the
// transparent colour, then 256 red, green, blue triples; the word is 1 in
// a file whose colour 255 is shown transparent) and its pixels in
// an RBOD chunk, row after row of bytes-per-line bytes with no padding.
// The table's transparent colour and the header's aspect, edges and page
// size go to the page's details as a BMHD's would (a host that asks for
// alpha gets it). Read here: chunky bytes (type 1, depth 1 to 8, 8 bits a pixel) and RGB
// triples (type 2, 24 bits), uncompressed. Planar bytes (type 0), types
// this reader does not know and combinations the header does not define
// are refused; so are compressed bodies, when the rows begin.
#include <cstring>

#include "core/result_codes.h"
#include "host/kernel_services.h"
#include "ilbm/chunk_ids.h"
#include "ilbm/read/forms/deep_rows.h"
#include "ilbm/read/forms/forms.h"
#include "ilbm/read/forms/true_colour.h"
#include "ilbm/read/state/image_description.h"
#include "ilbm/read/state/page_details.h"
#include "ilbm/read/rows/pixel_stages.h"
#include "ilbm/read/state/read_state.h"
#include "ilbm/read/rows/row_sources.h"

namespace ilbm {

namespace {

constexpr std::int32_t kHeaderBytes = 52;
constexpr std::int32_t kColourHeadBytes = 8;  // flags, transparent colour
constexpr std::int32_t kColours = 256;

enum RgfxBitmapType : std::uint32_t { RGFX_PLANAR8 = 0, RGFX_CHUNKY8 = 1, RGFX_RGB24 = 2 };
enum RgfxCompression : std::uint32_t { RGFX_UNCOMPRESSED = 0, RGFX_XPK = 1 };

struct RgfxHeader {
    std::uint32_t width, height, depth, pixelBits, bytesPerLine, compression, xAspect, yAspect, bitmapType;
};

RgfxHeader parseHeader(const std::uint8_t* data) {
    const auto word = [data](int i) { return loadBe32(data + 4 * i); };
    return {word(2), word(3), word(6), word(7), word(8), word(9), word(10), word(11), word(12)};
}

// What the header's words say of the pixels: 8 (colour indices), 24 (RGB
// triples), or 0 for a layout not read here. Bytes per line must be what
// the type defines, as no alignment is ever added.
std::int32_t pixelDepth(const RgfxHeader& h) {
    if (h.bitmapType == RGFX_CHUNKY8 && h.depth >= 1 && h.depth <= 8 && h.pixelBits == 8 &&
        h.bytesPerLine == h.width)
        return 8;
    if (h.bitmapType == RGFX_RGB24 && h.depth == 24 && h.pixelBits == 24 &&
        static_cast<std::uint64_t>(h.bytesPerLine) == 3ull * h.width)
        return 24;
    return 0;
}

const char* compressionName(std::uint32_t compression) {
    switch (compression) {
        case RGFX_UNCOMPRESSED: return "No Compression";
        case RGFX_XPK: return "XPK";
        default: return "Unknown";
    }
}

// Packed bodies are named by the description but decoded by libraries
// outside the module; refused before any row.
std::int32_t refusePackedBody(std::int32_t, FilterContext&, std::uint8_t*) { return FLT_ERR_UNSUPPORTED; }

RowPath rgfxRows(const FilterContext& context) {
    const IlbmReadState& state = readState(context);
    RowPath chunky{.source = plainRows, .pixels = chunkyPixels, .readAhead = ReadAhead::storedRows,
                   .rows = RawRows::chunky};
    if (bmhdCompression(state) != RGFX_UNCOMPRESSED) {
        chunky.begin = refusePackedBody;
        return chunky;
    }
    // RGB triples are the rows of a DEEP of red, green, blue 8-bit elements.
    if (bmhdPlanes(state) == 24) return deepRowPath(context);
    return chunky;
}

// The layout of rows of red, green, blue bytes, for the DEEP row path.
DeepLayout tripleLayout(std::int32_t width, std::int32_t height) {
    return DeepLayout{width, height, DEEP_NONE, 3, 1, 3, 24, {2, 1, 0, 0, 0, 0, 0, 0}};
}

struct ColourTable {
    std::int32_t offset = 0;       // first colour's byte; 0 = no table
    std::int32_t length = 0;       // whole triples, up to 256 of them
    std::int32_t transparent = -1;  // the transparent colour, -1 for none
};

// The table's whole triples, up to 256, are the colour map the palette
// reader takes; its transparent colour counts when the flags word is set
// and the colour is one of the table's.
std::int32_t readColourTable(std::int32_t file, const IffChunk& chunk, ColourTable& table) {
    if (chunk.length < kColourHeadBytes + 3) return FLT_ERR_BAD_FORMAT;
    std::uint8_t head[kColourHeadBytes];
    if (krnRead(file, head, kColourHeadBytes) != kColourHeadBytes) return FLT_ERR_FILE_READ;
    std::uint32_t colours = (chunk.length - kColourHeadBytes) / 3;
    if (colours > kColours) colours = kColours;
    table.offset = chunk.data + kColourHeadBytes;
    table.length = static_cast<std::int32_t>(3 * colours);
    const std::uint32_t transparent = loadBe32(head + 4);
    table.transparent = loadBe32(head) != 0 && transparent < colours ? static_cast<std::int32_t>(transparent) : -1;
    return FLT_SUCCESS;
}

}  // namespace

// The RGHD before the RBOD, which ends the scan; the RCOL where it is
// (its colours apply to chunky pixels only); every other chunk (texts,
// screen mode, colour profiles) stepped over.
std::int32_t scanRgfxForm(std::int32_t file, FilterContext& context, const IffGroup& form) {
    IlbmReadState& state = readState(context);
    startPageScan(state, rgfxRows);
    std::memset(state.bmhd, 0, sizeof state.bmhd);
    std::uint8_t header[kHeaderBytes];
    bool hasHeader = false;
    ColourTable table;
    std::int32_t cursor = form.start;
    IffChunk chunk{};
    for (;;) {
        const std::int32_t stepped = iffNextChunk(file, form, cursor, chunk);
        // A form that ends before its pixels is damage.
        if (stepped == IFF_END) return FLT_ERR_BAD_FORMAT;
        if (stepped < 0) return stepped;
        if (chunk.id == ID_RGHD) {
            if (chunk.length < kHeaderBytes) return FLT_ERR_BAD_FORMAT;
            if (krnRead(file, header, kHeaderBytes) != kHeaderBytes) return FLT_ERR_FILE_READ;
            hasHeader = true;
        } else if (chunk.id == ID_RCOL) {
            const std::int32_t read = readColourTable(file, chunk, table);
            if (read != FLT_SUCCESS) return read;
        } else if (chunk.id == ID_RBOD) {
            state.bodyOffset = chunk.data;
            state.bodyLength = static_cast<std::int32_t>(chunk.length);
            break;
        }
    }
    if (!hasHeader) return FLT_ERR_BAD_FORMAT;
    const RgfxHeader h = parseHeader(header);
    // A header of no pixels describes no picture.
    if (h.width == 0 || h.height == 0) return FLT_ERR_BAD_FORMAT;
    if (h.width > static_cast<std::uint32_t>(MAX_IMAGE_SIDE) || h.height > static_cast<std::uint32_t>(MAX_IMAGE_SIDE))
        return FLT_ERR_IMAGE_TOO_LARGE;
    const std::int32_t bits = pixelDepth(h);
    if (bits == 0) return FLT_ERR_UNSUPPORTED;
    const auto width = static_cast<std::int32_t>(h.width);
    const auto height = static_cast<std::int32_t>(h.height);
    const std::int32_t compression = h.compression > 255 ? 255 : static_cast<std::int32_t>(h.compression);
    const std::int32_t described = describeTrueColour(context, width, height, bits, compression,
                                                      compressionName(h.compression), static_cast<std::int32_t>(h.bytesPerLine));
    if (described != FLT_SUCCESS) return described;
    // The aspect, edges and page size as a BMHD's fields, where they fit
    // in them, for the page's details.
    const bool aspectFits = h.xAspect <= 255 && h.yAspect <= 255;
    state.bmhd[14] = aspectFits ? static_cast<std::uint8_t>(h.xAspect) : 0;
    state.bmhd[15] = aspectFits ? static_cast<std::uint8_t>(h.yAspect) : 0;
    // Left and top edge, page width and height: RGHD words 0, 1, 4, 5.
    constexpr int kWords[4] = {0, 1, 4, 5};
    constexpr int kFields[4] = {4, 6, 16, 18};
    for (int i = 0; i < 4; ++i) {
        const std::uint32_t value = loadBe32(header + 4 * kWords[i]);
        if (value <= 0x7FFFu) storeBe16(state.bmhd + kFields[i], value);
    }
    if (bits == 24) {
        state.deep.layout = tripleLayout(width, height);
        noteHeaderDetails(context, state);
        return FLT_SUCCESS;
    }
    // Colour indices: through the table, or grey levels without one. Its
    // transparent colour stands as a BMHD's masking 2 would.
    state.cmapOffset = table.offset;
    state.cmapLength = table.length;
    if (table.transparent >= 0) {
        state.bmhd[9] = 2;
        storeBe16(state.bmhd + 12, static_cast<std::uint32_t>(table.transparent));
    }
    context.colorOrder = table.offset != 0 ? COLOR_ORDER_RGB : COLOR_ORDER_GRAY;
    noteHeaderDetails(context, state);
    noteTransparency(context, state);
    return FLT_SUCCESS;
}

}  // namespace ilbm
