#include "ilbm/read/header_reader.h"

#include <cstring>

#include "core/result_codes.h"
#include "host/kernel_services.h"
#include "ilbm/read/read_state.h"

namespace ilbm {

namespace {

constexpr char kCompressionNames[6][20] = {
    "Run Length", "Run Length + HAM6 ", "Run Length + HAM8 ", "No Compression", "HAM6 ", "HAM8 ",
};

constexpr std::int32_t kMaxDimension = 64000;

// A length of 2^31 or more (after rounding up to even) would be a backward seek and could make a walk
// circle forever; no file whose positions fit in 32 signed bits has one.
bool lengthUsable(std::uint32_t length) {
    return static_cast<std::uint64_t>(length) + (length & 1u) < 0x80000000u;
}

std::int32_t evenLength(std::uint32_t length) { return static_cast<std::int32_t>(length + (length & 1u)); }

bool readWhole(std::int32_t file, void* buffer, std::int32_t count) {
    return krnRead(file, buffer, count) == count;
}

struct ChunkHeader {
    std::uint32_t id;
    std::uint32_t length;
};

// Reads an 8-byte chunk header and advances `position` past it.
bool readChunkHeader(std::int32_t file, ChunkHeader& header, std::int32_t& position) {
    std::uint32_t words[2];
    if (!readWhole(file, words, 8)) return false;
    swapHeaderWords(words, 8);
    header = {words[0], words[1]};
    position += 8;
    return true;
}

// Skips `length` bytes forward. A skip the kernel cannot make points past
// any position a file can have.
bool skip(std::int32_t file, std::int32_t length, std::int32_t& position) {
    position = krnSeek(file, length, KRN_SEEK_CUR);
    return position != -1;
}

// Checks what only FORM PBM and FORM ACBM ask of an image, and sets the
// row length their rows take.
std::int32_t checkOtherLayout(FilterContext& context, const IlbmReadState& state, std::uint32_t bodyLength) {
    const std::int32_t planes = bmhdPlanes(state);
    if (state.bodyLayout == BODY_CHUNKY) {
        // One byte per pixel: a colour index, and nothing else is defined.
        if (planes != 8 || bmhdMasking(state) == 1) return FLT_ERR_UNSUPPORTED;
        context.rawRowBytes = context.width + (context.width & 1);
        return FLT_SUCCESS;
    }
    // Every row is read from every plane, so the planes must all be there;
    // a mask plane after them is never read.
    const std::uint64_t planeBytes =
        static_cast<std::uint64_t>(context.planeRowBytes) * static_cast<std::uint64_t>(context.height);
    if (planeBytes * static_cast<std::uint64_t>(planes) > bodyLength) return FLT_ERR_BAD_FORMAT;
    context.rawRowBytes = planes * context.planeRowBytes;
    return FLT_SUCCESS;
}

// Scans one image from `position`, just after its form type; `layout` is
// the BodyLayout that type stores its rows in.
std::int32_t scanImage(std::int32_t file, FilterContext& context, std::int32_t position, std::int32_t layout) {
    IlbmReadState& state = readState(context);
    state.isHam = 0;
    state.isExtraHalfBrite = 0;
    state.cmapOffset = 0;
    state.bodyOffset = 0;
    state.bodyLayout = layout;
    state.rowIndex = 0;
    const std::uint32_t bodyId = layout == BODY_CONTIGUOUS ? ID_ABIT : ID_BODY;
    const std::uint32_t bodyIdLower = layout == BODY_CONTIGUOUS ? ID_ABIT : ID_BODY_LOWER;
    std::uint32_t bodyLength = 0;

    ChunkHeader header{};
    for (;;) {
        if (!readChunkHeader(file, header, position)) return FLT_ERR_FILE_READ;
        if (!lengthUsable(header.length)) return FLT_ERR_BAD_FORMAT;
        if (header.id == ID_BMHD) break;
        if (!skip(file, evenLength(header.length), position)) return FLT_ERR_BAD_FORMAT;
    }
    if (!readWhole(file, state.bmhd, 20)) return FLT_ERR_FILE_READ;
    position += 20;
    if (bmhdWidth(state) > kMaxDimension || bmhdHeight(state) > kMaxDimension) return FLT_ERR_IMAGE_TOO_LARGE;

    for (;;) {
        if (!readChunkHeader(file, header, position)) return FLT_ERR_BAD_FORMAT;
        if (!lengthUsable(header.length)) return FLT_ERR_BAD_FORMAT;
        const std::int32_t length = evenLength(header.length);
        if (header.id == ID_CAMG || header.id == ID_CAMG_LOWER) {
            // Only the mode word is read; the next header follows it directly.
            std::uint8_t mode[4] = {};
            const std::int32_t got = krnRead(file, mode, 4);
            if (got > 0) position += got;
            state.isHam = (loadBe32(mode) & 0x800u) != 0 ? 1 : 0;
            state.isExtraHalfBrite = (loadBe32(mode) & 0x80u) != 0 ? 1 : 0;
            continue;
        }
        if (header.id == bodyId || header.id == bodyIdLower) {
            state.bodyOffset = position;
            bodyLength = header.length;
            krnSeek(file, length, KRN_SEEK_CUR);
            break;
        }
        if (header.id == ID_CMAP || header.id == ID_CMAP_LOWER) {
            state.cmapOffset = position;
            state.cmapLength = length;
        }
        if (!skip(file, length, position)) return FLT_ERR_BAD_FORMAT;
    }

    // Chunky pixels are colour indices whatever the display mode says.
    if (layout == BODY_CHUNKY) state.isHam = 0;
    const std::int32_t planes = bmhdPlanes(state);
    // Half-bright colours are a 6-plane mode beside HAM, never with it.
    if (state.isHam || planes != 6) state.isExtraHalfBrite = 0;
    const bool hasCmap = state.cmapOffset != 0;
    if (planes == 16) return FLT_ERR_UNSUPPORTED;
    if (hasCmap && planes > 8) return FLT_ERR_UNSUPPORTED;
    // HAM without planes stores no row bytes yet decodes every pixel of
    // every row: a file of a few bytes would cost billions of pixels.
    if ((planes > 8 || planes == 0) && state.isHam) return FLT_ERR_BAD_FORMAT;

    if (!hasCmap && planes <= 8) {
        context.colorOrder = COLOR_ORDER_GRAY;
    } else {
        context.colorOrder = planes == 24 ? COLOR_ORDER_BGR : COLOR_ORDER_RGB;
    }
    context.width = bmhdWidth(state);
    context.height = bmhdHeight(state);
    context.bitsPerPixel = state.isHam ? 24 : planes;
    context.orientation = 0;
    context.rowsPerBand = 1;
    // The host's field is 32 bits wide: a size of 4 GiB or more reads as the
    // largest value rather than wrapping to a small one.
    const std::uint64_t size = static_cast<std::uint64_t>(hostBytesPerLine(context.width, context.bitsPerPixel)) *
                               static_cast<std::uint64_t>(context.height);
    context.imageSize = size > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(size);
    // Contiguous planes are always stored plainly.
    int nameIndex = bmhdCompression(state) == 0 || layout == BODY_CONTIGUOUS ? 3 : 0;
    if (state.isHam && planes == 6) nameIndex += 1;
    if (state.isHam && planes == 8) nameIndex += 2;
    std::memcpy(context.compressionName, kCompressionNames[nameIndex], sizeof context.compressionName);
    context.planeRowBytes = planeRowBytesFor(context.width);
    context.rawRowBytes = (bmhdMasking(state) == 1 ? planes + 1 : planes) * context.planeRowBytes;
    context.bodyOffset = state.bodyOffset;
    if (layout != BODY_INTERLEAVED) return checkOtherLayout(context, state, bodyLength);
    return FLT_SUCCESS;
}

// Walks the members of a multi-page file from offset 12, counting pages and
// scanning the requested one (or the last one when fewer exist).
std::int32_t walkMembers(std::int32_t file, FilterContext& context, std::int32_t groupEnd) {
    std::uint32_t counter = 0;
    std::int32_t position = 12;
    std::int32_t lastPage = 12;
    for (;;) {
        std::uint32_t words[3];
        const std::int32_t got = krnRead(file, words, 12);
        if (got == 0) break;
        if (got != 12) return FLT_ERR_FILE_READ;
        swapHeaderWords(words, 12);
        position += 12;
        if (!lengthUsable(words[1])) return FLT_ERR_BAD_FORMAT;
        const std::int32_t rest = evenLength(words[1]) - 4;
        if (words[0] == ID_FORM && words[2] == ID_ILBM) {
            ++counter;
            lastPage = position;
            if (counter == context.pageNumber) {
                const std::int32_t result = scanImage(file, context, position, BODY_INTERLEAVED);
                if (result != FLT_SUCCESS) return result;
                if (krnSeek(file, lastPage, KRN_SEEK_SET) != lastPage) return FLT_ERR_FILE_SEEK;
            }
        }
        if (!skip(file, rest, position)) return FLT_ERR_BAD_FORMAT;
        if (position == groupEnd) break;
    }
    context.pageCount = static_cast<std::int32_t>(counter);
    if (counter == 0) return FLT_ERR_NO_SUCH_PAGE;
    if (context.pageNumber <= counter) return FLT_SUCCESS;
    if (krnSeek(file, lastPage, KRN_SEEK_SET) != lastPage) return FLT_ERR_FILE_SEEK;
    context.pageNumber = counter;
    return scanImage(file, context, lastPage, BODY_INTERLEAVED);
}

}  // namespace

std::int32_t readStateSize(std::int32_t* sizeOut) {
    *sizeOut = static_cast<std::int32_t>(sizeof(IlbmReadState));
    return FLT_SUCCESS;
}

std::int32_t readHeader(std::int32_t file, FilterContext& context) {
    std::uint32_t words[3];
    krnSeek(file, 0, KRN_SEEK_SET);
    if (!readWhole(file, words, 12)) return FLT_ERR_FILE_READ;
    swapHeaderWords(words, 12);
    // The outermost chunk must fill the file exactly, pad byte included.
    const std::uint64_t groupLength = static_cast<std::uint64_t>(words[1]) + (words[1] & 1u);
    const std::int32_t fileSize = krnSeek(file, 0, KRN_SEEK_END);
    if (fileSize < 0 || groupLength + 8 != static_cast<std::uint64_t>(fileSize)) return FLT_ERR_BAD_FORMAT;
    if (krnSeek(file, 12, KRN_SEEK_SET) < 0) return FLT_ERR_FILE_SEEK;

    if (words[0] == ID_FORM) {
        // Chunky (PBM) and contiguous (ACBM) images are read as single
        // images only; the pages of a multi-page file are ILBM.
        std::int32_t layout;
        if (words[2] == ID_ILBM) {
            layout = BODY_INTERLEAVED;
        } else if (words[2] == ID_PBM) {
            layout = BODY_CHUNKY;
        } else if (words[2] == ID_ACBM) {
            layout = BODY_CONTIGUOUS;
        } else {
            return FLT_ERR_BAD_FORMAT;
        }
        context.pageCount = 1;
        context.pageNumber = 1;
        context.formatId = FMT_ILBM;
        return scanImage(file, context, 12, layout);
    }
    if (words[0] == ID_CAT) {
        context.formatId = FMT_ILBM_CAT;
        return walkMembers(file, context, static_cast<std::int32_t>(groupLength));
    }
    if (words[0] == ID_LIST) return FLT_ERR_UNSUPPORTED;
    return FLT_ERR_BAD_FORMAT;
}

}  // namespace ilbm
