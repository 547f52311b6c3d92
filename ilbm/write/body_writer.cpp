#include "ilbm/write/body_writer.h"

#include <cstring>

#include "core/result_codes.h"
#include "host/kernel_services.h"
#include "ilbm/checked_write.h"
#include "ilbm/chunk_ids.h"
#include "ilbm/write/byterun1_pack.h"
#include "ilbm/write/header_writer.h"
#include "ilbm/write/pixels_to_planes.h"
#include "ilbm/write/write_state.h"

namespace ilbm {

namespace {

// The 4-byte length field at `position`.
std::int32_t writeLength(std::int32_t file, std::int32_t position, std::uint32_t length) {
    if (krnSeek(file, position, KRN_SEEK_SET) == -1) return FLT_ERR_FILE_SEEK;
    std::uint8_t bytes[4];
    storeBe32(bytes, length);
    return writeExactly(file, bytes, 4, position) ? FLT_SUCCESS : FLT_ERR_FILE_CREATE;
}

// Packs each plane row on its own, as readers that decode plane row by
// plane row expect, into one buffer so the row takes one write. The
// position after it, where all rows so far must end, tells whether it
// landed whole.
std::int32_t packAndWriteRow(std::int32_t file, FilterContext& context, const std::uint8_t* planes) {
    const std::int32_t perPlane = packedBound(context.planeRowBytes);
    auto* packed = static_cast<std::uint8_t*>(
        krnAlloc(static_cast<std::uint32_t>(perPlane) * static_cast<std::uint32_t>(context.bitsPerPixel)));
    if (packed == nullptr) return FLT_ERR_NO_WORK_MEMORY;
    std::int32_t length = 0;
    for (std::int32_t k = 0; k < context.bitsPerPixel; ++k) {
        length += packByteRun1(planes + k * context.planeRowBytes, context.planeRowBytes, packed + length);
    }
    IlbmWriteState& state = writeState(context);
    state.bodyBytes += length;
    const bool written = writeExactly(file, packed, length, state.bodyStart + state.bodyBytes - length);
    krnFree(packed);
    return written ? FLT_SUCCESS : FLT_ERR_FILE_CREATE;
}

}  // namespace

std::int32_t beginWriteRows(std::int32_t file, BandParams& params) {
    IlbmWriteState& state = writeState(*params.context);
    std::uint32_t id = ID_BODY;
    swapHeaderWords(&id, 4);
    putBytes(file, &id, 4);
    // Without the room for the length the data would start on it. The
    // position reached tells whether everything from the FORM id on landed.
    state.bodyStart = krnSeek(file, 4, KRN_SEEK_CUR);
    state.bodyBytes = 0;
    if (state.bodyStart == -1) return FLT_ERR_FILE_SEEK;
    constexpr std::int32_t kBodyHeaderBytes = 8;  // "BODY" and its length
    const std::int64_t expected =
        static_cast<std::int64_t>(state.formStart) + imageHeaderBytes(*params.context) + kBodyHeaderBytes;
    return state.bodyStart == expected ? FLT_SUCCESS : FLT_ERR_FILE_CREATE;
}

std::int32_t writeRows(std::int32_t file, BandParams& params) {
    FilterContext& context = *params.context;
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
// would leave a broken page under a save that reports success; and the
// body must end where the rows written say it does.
std::int32_t endWriteRows(std::int32_t file, BandParams& params) {
    const IlbmWriteState& state = writeState(*params.context);
    std::int32_t end = krnSeek(file, 0, KRN_SEEK_CUR);
    if (end == -1) return FLT_ERR_FILE_SEEK;
    if (end != state.bodyStart + state.bodyBytes) return FLT_ERR_FILE_CREATE;
    std::int32_t bodyLength = end - state.bodyStart;
    const std::uint8_t pad = 0;
    if (bodyLength & 1) {
        if (!writeExactly(file, &pad, 1, end)) return FLT_ERR_FILE_CREATE;
        ++bodyLength;
        ++end;
    }
    std::int32_t formLength = end - state.formStart - 8;
    if (formLength & 1) {
        if (!writeExactly(file, &pad, 1, end)) return FLT_ERR_FILE_CREATE;
        ++formLength;
    }
    const std::int32_t result = writeLength(file, state.bodyStart - 4, static_cast<std::uint32_t>(bodyLength));
    if (result != FLT_SUCCESS) return result;
    return writeLength(file, state.formStart + 4, static_cast<std::uint32_t>(formLength));
}

}  // namespace ilbm
