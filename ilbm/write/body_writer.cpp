#include "ilbm/write/body_writer.h"

#include <cstring>

#include "frame/result_codes.h"
#include "host/kernel_services.h"
#include "ilbm/checked_write.h"
#include "ilbm/chunk_ids.h"
#include "ilbm/write/byterun1_pack.h"
#include "ilbm/write/pixels_to_planes.h"
#include "ilbm/write/write_state.h"

namespace {

bool writeLength(std::int32_t file, std::uint32_t length) {
    std::uint8_t bytes[4];
    storeBe32(bytes, length);
    return writeExactly(file, bytes, 4);
}

// Packs each plane row on its own, as readers that decode plane row by
// plane row expect, into one buffer so the row takes one write.
std::int32_t packAndWriteRow(std::int32_t file, const FilterContext& context, const std::uint8_t* planes) {
    const std::int32_t perPlane = packedBound(context.planeRowBytes);
    auto* packed = static_cast<std::uint8_t*>(
        krnAlloc(static_cast<std::uint32_t>(perPlane) * static_cast<std::uint32_t>(context.bitsPerPixel)));
    if (packed == nullptr) return FLT_ERR_NO_WORK_MEMORY;
    std::int32_t length = 0;
    for (std::int32_t k = 0; k < context.bitsPerPixel; ++k) {
        length += packByteRun1(planes + k * context.planeRowBytes, context.planeRowBytes, packed + length);
    }
    const bool written = writeExactly(file, packed, length);
    krnFree(packed);
    return written ? FLT_SUCCESS : FLT_ERR_FILE_CREATE;
}

}  // namespace

std::int32_t beginWriteRows(std::int32_t file, BandParams& params) {
    IlbmWriteState& state = writeState(*params.context);
    std::uint32_t id = ID_BODY;
    swapHeaderWords(&id, 4);
    if (!writeExactly(file, &id, 4)) return FLT_ERR_FILE_CREATE;
    // Without the room for the length the data would start on it.
    if (krnSeek(file, 4, KRN_SEEK_CUR) == -1) return FLT_ERR_FILE_SEEK;
    state.bodyStart = krnSeek(file, 0, KRN_SEEK_CUR);
    if (state.bodyStart == -1) return FLT_ERR_FILE_SEEK;
    return FLT_SUCCESS;
}

std::int32_t writeRows(std::int32_t file, BandParams& params) {
    const FilterContext& context = *params.context;
    std::uint8_t* work = params.buffers->second;
    std::memset(work, 0, static_cast<std::size_t>(context.rawRowBytes));
    auto** planeRows = static_cast<std::uint8_t**>(
        krnAlloc(static_cast<std::uint32_t>(context.bitsPerPixel) * sizeof(std::uint8_t*)));
    if (planeRows == nullptr) return FLT_ERR_NO_WORK_MEMORY;
    for (std::int32_t k = 0; k < context.bitsPerPixel; ++k) planeRows[k] = work + k * context.planeRowBytes;
    pixelsToPlanes(params.buffers->first, context.bytesPerLine, context.bitsPerPixel, planeRows,
                   context.planeRowBytes);
    const std::int32_t result = packAndWriteRow(file, context, work);
    krnFree(planeRows);
    return result;
}

// The positions are checked: lengths written anywhere but their fields
// would leave a broken page under a save that reports success.
std::int32_t endWriteRows(std::int32_t file, BandParams& params) {
    const IlbmWriteState& state = writeState(*params.context);
    std::int32_t end = krnSeek(file, 0, KRN_SEEK_CUR);
    if (end == -1) return FLT_ERR_FILE_SEEK;
    std::int32_t bodyLength = end - state.bodyStart;
    const std::uint8_t pad = 0;
    if (bodyLength & 1) {
        if (!writeExactly(file, &pad, 1)) return FLT_ERR_FILE_CREATE;
        ++bodyLength;
        ++end;
    }
    std::int32_t formLength = end - state.formStart - 8;
    if (formLength & 1) {
        if (!writeExactly(file, &pad, 1)) return FLT_ERR_FILE_CREATE;
        ++formLength;
    }
    if (krnSeek(file, state.bodyStart - 4, KRN_SEEK_SET) == -1) return FLT_ERR_FILE_SEEK;
    if (!writeLength(file, static_cast<std::uint32_t>(bodyLength))) return FLT_ERR_FILE_CREATE;
    if (krnSeek(file, state.formStart + 4, KRN_SEEK_SET) == -1) return FLT_ERR_FILE_SEEK;
    if (!writeLength(file, static_cast<std::uint32_t>(formLength))) return FLT_ERR_FILE_CREATE;
    return FLT_SUCCESS;
}
