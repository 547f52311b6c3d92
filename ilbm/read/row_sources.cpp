#include "ilbm/read/row_sources.h"

#include "core/result_codes.h"
#include "host/kernel_services.h"
#include "ilbm/read/byterun1_unpack.h"
#include "ilbm/read/read_state.h"

namespace ilbm {

namespace {

// Every compression but 0 is unpacked as ByteRun1, the only one known here.
// Packets that do not fit under another compression say that the data are
// in a scheme not known here rather than damaged; a failure to allocate or
// to read stays what it is.
std::int32_t unpackFailure(std::int32_t result, std::int32_t compression) {
    if (compression == 1 || result == FLT_ERR_NO_WORK_MEMORY || result == FLT_ERR_FILE_READ) return result;
    return FLT_ERR_UNSUPPORTED;
}

}  // namespace

std::int32_t plainRows(std::int32_t file, FilterContext& context, std::uint8_t* raw) {
    IlbmReadState& state = readState(context);
    // A BODY shorter than its rows is damage, never read on into the chunk
    // after it.
    if (state.bodyLeft < context.rawRowBytes) return FLT_ERR_BAD_FORMAT;
    if (krnRead(file, raw, context.rawRowBytes) != context.rawRowBytes) return FLT_ERR_FILE_READ;
    state.bodyLeft -= context.rawRowBytes;
    return FLT_SUCCESS;
}

std::int32_t byteRun1Rows(std::int32_t file, FilterContext& context, std::uint8_t* raw) {
    IlbmReadState& state = readState(context);
    const std::int32_t result = unpackRowWithin(context, file, raw, context.rawRowBytes, state.bodyLeft);
    return result == FLT_SUCCESS ? result : unpackFailure(result, bmhdCompression(state));
}

// Plane k of row y lies at plane k's start (k whole planes into the data)
// plus y plane rows; the chunk scan checked that every plane lies inside
// the data. The rows are read plane by plane into the raw-row buffer,
// where an interleaved row would stand.
std::int32_t contiguousPlaneRows(std::int32_t file, FilterContext& context, std::uint8_t* raw) {
    IlbmReadState& state = readState(context);
    const std::int32_t planes = bmhdPlanes(state);
    const std::int64_t planeBytes = static_cast<std::int64_t>(context.planeRowBytes) * context.height;
    const std::int64_t rowStart =
        static_cast<std::int64_t>(state.bodyOffset) + static_cast<std::int64_t>(state.rowIndex) * context.planeRowBytes;
    for (std::int32_t k = 0; k < planes; ++k) {
        const std::int64_t at = rowStart + k * planeBytes;
        if (at > 0x7FFFFFFF) return FLT_ERR_FILE_SEEK;
        const auto position = static_cast<std::int32_t>(at);
        if (krnSeek(file, position, KRN_SEEK_SET) != position) return FLT_ERR_FILE_SEEK;
        if (krnRead(file, raw + k * context.planeRowBytes, context.planeRowBytes) != context.planeRowBytes)
            return FLT_ERR_FILE_READ;
    }
    return FLT_SUCCESS;
}

RowSource storedRowSource(const FilterContext& context) {
    return bmhdCompression(readState(context)) != 0 ? byteRun1Rows : plainRows;
}

}  // namespace ilbm
