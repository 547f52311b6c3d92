#include "ilbm/write/header_writer.h"

#include "core/result_codes.h"
#include "host/kernel_services.h"
#include "ilbm/checked_write.h"
#include "ilbm/chunk_ids.h"
#include "ilbm/write/write_state.h"

namespace ilbm {

namespace {

void putHeaderWords(std::int32_t file, std::uint32_t first, std::uint32_t second) {
    std::uint32_t words[2] = {first, second};
    swapHeaderWords(words, sizeof words);
    putBytes(file, words, sizeof words);
}

void putId(std::int32_t file, std::uint32_t id) {
    swapHeaderWords(&id, 4);
    putBytes(file, &id, 4);
}

constexpr std::int32_t kFormHeaderBytes = 12;  // "FORM", length, "ILBM"
constexpr std::int32_t kBmhdBytes = 20;
constexpr std::int32_t kChunkHeaderBytes = 8;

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

std::int32_t imageHeaderBytes(const FilterContext& context) {
    std::int32_t bytes = kFormHeaderBytes + kChunkHeaderBytes + kBmhdBytes;
    if (context.bitsPerPixel <= 8) bytes += kChunkHeaderBytes + 3 * (1 << context.bitsPerPixel);
    return bytes;
}

// The position the header starts at and the room left for the FORM length
// are checked: a header written elsewhere would leave a page that no reader
// finds, under a save that reports success. Where the writes ended tells
// whether they all landed.
std::int32_t writeHeader(std::int32_t file, FilterContext& context) {
    IlbmWriteState& state = writeState(context);
    state.formStart = krnSeek(file, 0, KRN_SEEK_CUR);
    if (state.formStart == -1) return FLT_ERR_FILE_SEEK;

    std::uint8_t bmhd[kBmhdBytes];
    buildBmhd(context, bmhd);

    putId(file, ID_FORM);
    const std::int32_t afterLength = krnSeek(file, 4, KRN_SEEK_CUR);
    if (afterLength == -1) return FLT_ERR_FILE_SEEK;
    if (afterLength != state.formStart + 8) return FLT_ERR_FILE_CREATE;
    putId(file, ID_ILBM);
    putHeaderWords(file, ID_BMHD, sizeof bmhd);
    putBytes(file, bmhd, sizeof bmhd);
    const std::int64_t end = static_cast<std::int64_t>(state.formStart) + kFormHeaderBytes + kChunkHeaderBytes +
                             kBmhdBytes;
    return positionIs(file, end) ? FLT_SUCCESS : FLT_ERR_FILE_CREATE;
}

std::int32_t writePalette(std::int32_t file, ColorTableParams& params) {
    const FilterContext& context = *params.context;
    if (context.bitsPerPixel > 8) return FLT_SUCCESS;
    const std::uint32_t colors = 1u << context.bitsPerPixel;
    putHeaderWords(file, ID_CMAP, 3 * colors);
    for (std::uint32_t i = 0; i < colors; ++i) {
        const HostColorEntry& entry = params.colorTable->entries[i];
        putBytes(file, &entry.red, 1);
        putBytes(file, &entry.green, 1);
        putBytes(file, &entry.blue, 1);
    }
    const std::int64_t end = static_cast<std::int64_t>(writeState(*params.context).formStart) +
                             imageHeaderBytes(context);
    return positionIs(file, end) ? FLT_SUCCESS : FLT_ERR_FILE_CREATE;
}

}  // namespace ilbm
