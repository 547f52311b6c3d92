#include "ilbm/write/header_writer.h"

#include "frame/result_codes.h"
#include "host/kernel_services.h"
#include "ilbm/checked_write.h"
#include "ilbm/chunk_ids.h"
#include "ilbm/write/write_state.h"

namespace {

bool writeHeaderWords(std::int32_t file, std::uint32_t first, std::uint32_t second) {
    std::uint32_t words[2] = {first, second};
    swapHeaderWords(words, sizeof words);
    return writeExactly(file, words, sizeof words);
}

bool writeId(std::int32_t file, std::uint32_t id) {
    swapHeaderWords(&id, 4);
    return writeExactly(file, &id, 4);
}

void buildBmhd(const FilterContext& context, std::uint8_t (&bmhd)[20]) {
    const auto width = static_cast<std::uint32_t>(context.width);
    const auto height = static_cast<std::uint32_t>(context.height);
    std::uint32_t aspectX = width, aspectY = height;
    reduceAspect(aspectX, aspectY);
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

void reduceAspect(std::uint32_t& first, std::uint32_t& second) {
    if (first == 1 || second == 1 || second == 0) return;
    if (first % second == 0) {
        first /= second;
        second = 1;
        return;
    }
    if (first < second) {
        reduceAspect(second, first);
        return;
    }
    const std::uint32_t quotient = first / second;
    std::uint32_t remainder = first % second;
    std::uint32_t divisor = second;
    reduceAspect(remainder, divisor);
    first = divisor * quotient + remainder;
    second = divisor;
}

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

// The position the header starts at and the room left for the FORM length
// are checked: a header written elsewhere would leave a page that no reader
// finds, under a save that reports success.
std::int32_t writeHeader(std::int32_t file, FilterContext& context) {
    IlbmWriteState& state = writeState(context);
    state.formStart = krnSeek(file, 0, KRN_SEEK_CUR);
    if (state.formStart == -1) return FLT_ERR_FILE_SEEK;

    std::uint8_t bmhd[20];
    buildBmhd(context, bmhd);

    if (!writeId(file, ID_FORM)) return FLT_ERR_FILE_CREATE;
    if (krnSeek(file, 4, KRN_SEEK_CUR) == -1) return FLT_ERR_FILE_SEEK;
    if (!writeId(file, ID_ILBM) || !writeHeaderWords(file, ID_BMHD, sizeof bmhd) ||
        !writeExactly(file, bmhd, sizeof bmhd)) {
        return FLT_ERR_FILE_CREATE;
    }
    return FLT_SUCCESS;
}

std::int32_t writePalette(std::int32_t file, ColorTableParams& params) {
    const FilterContext& context = *params.context;
    if (context.bitsPerPixel > 8) return FLT_SUCCESS;
    const std::uint32_t colors = 1u << context.bitsPerPixel;
    if (!writeHeaderWords(file, ID_CMAP, 3 * colors)) return FLT_ERR_FILE_CREATE;
    for (std::uint32_t i = 0; i < colors; ++i) {
        const HostColorEntry& entry = params.colorTable->entries[i];
        if (!writeExactly(file, &entry.red, 1) || !writeExactly(file, &entry.green, 1) ||
            !writeExactly(file, &entry.blue, 1)) {
            return FLT_ERR_FILE_CREATE;
        }
    }
    return FLT_SUCCESS;
}
