#include "ilbm/read/row_sources.h"

#include <algorithm>

#include "core/result_codes.h"
#include "ilbm/read/byterun1_unpack.h"
#include "ilbm/read/read_state.h"

namespace ilbm {

namespace {

// Every compression but 0 is unpacked as ByteRun1, the only one known here.
// Packets that do not fit under another compression say that the data are
// in a scheme not known here rather than damaged; a failure to read stays
// what it is.
std::int32_t unpackFailure(std::int32_t result, std::int32_t compression) {
    if (compression == 1 || result == FLT_ERR_FILE_READ) return result;
    return FLT_ERR_UNSUPPORTED;
}

}  // namespace

std::int32_t plainRows(std::int32_t, FilterContext& context, std::uint8_t* raw) {
    IlbmReadState& state = readState(context);
    // A BODY shorter than its rows is damage, never read on into the chunk
    // after it; a file that ends first is a failed read.
    if (state.body.end - bodyPosition(state.body) < context.rawRowBytes) return FLT_ERR_BAD_FORMAT;
    return takeBodyBytes(state.body, raw, context.rawRowBytes);
}

std::int32_t byteRun1Rows(std::int32_t, FilterContext& context, std::uint8_t* raw) {
    IlbmReadState& state = readState(context);
    const std::int32_t result = unpackRow(state.body, raw, context.rawRowBytes);
    return result == FLT_SUCCESS ? result : unpackFailure(result, bmhdCompression(state));
}

// Once a row has run on, the rows after it are decoded plane row by plane
// row too: its writer packs each plane row on its own and lets a packet
// run past the end, so a later row whose stream happens to fit the row
// still has packets that cross plane rows and must be cut.
std::int32_t planeRowRunOnRows(std::int32_t, FilterContext& context, std::uint8_t* raw) {
    IlbmReadState& state = readState(context);
    const std::int32_t planeRows = context.planeRowBytes > 0 ? context.rawRowBytes / context.planeRowBytes : 0;
    std::int32_t result;
    if (state.rowsRanOn == 0) {
        const std::int32_t rowStart = bodyPosition(state.body);
        result = unpackRow(state.body, raw, context.rawRowBytes);
        if (result == FLT_SUCCESS) return result;
        // Only ByteRun1 itself: rows of another compression that do not
        // unpack are that compression, not a stream to cut.
        if (result != FLT_ERR_BAD_FORMAT || bmhdCompression(state) != 1 || planeRows <= 0)
            return unpackFailure(result, bmhdCompression(state));
        state.rowsRanOn = 1;
        if ((result = rewindBodySource(state.body, rowStart)) != FLT_SUCCESS) return result;
    }
    result = unpackRowByPlaneRows(state.body, raw, context.planeRowBytes, planeRows);
    // Such a writer miscounts its data, and its BODY may end short of the
    // last rows: what it lacks stays 0 (colour 0), as other readers show
    // it. Data that end in a file whose rows never ran on stay damage.
    if (result == FLT_ERR_CORRUPT_DATA || result == FLT_ERR_UNEXPECTED_EOF) return FLT_SUCCESS;
    return result;
}

// Plane k of row y lies at plane k's start (k whole planes into the data)
// plus y plane rows; the chunk scan checked that every plane lies inside
// the data. Each plane's read-ahead gives its next row, into the raw-row
// buffer where an interleaved row would stand.
std::int32_t contiguousPlaneRows(std::int32_t, FilterContext& context, std::uint8_t* raw) {
    return takePlaneRows(readState(context).planeSources, raw, context.planeRowBytes);
}

RowSource storedRowSource(const FilterContext& context) {
    return bmhdCompression(readState(context)) != 0 ? byteRun1Rows : plainRows;
}

RowSource interleavedRowSource(const FilterContext& context) {
    return bmhdCompression(readState(context)) != 0 ? planeRowRunOnRows : plainRows;
}

std::int32_t openStoredRows(BodySource& source, std::int32_t file, std::int32_t start, std::int32_t length) {
    // The chunk lies inside the file, so its end is a position the file has.
    const std::int64_t end = static_cast<std::int64_t>(start) + std::max(length, 0);
    return openBodySource(source, file, start, static_cast<std::int32_t>(std::min<std::int64_t>(end, 0x7FFFFFFF)));
}

std::int32_t beginRowSource(std::int32_t file, FilterContext& context) {
    IlbmReadState& state = readState(context);
    if (state.rowPath.source == contiguousPlaneRows) {
        const std::int64_t planeBytes = static_cast<std::int64_t>(context.planeRowBytes) * context.height;
        return openPlaneSources(state.planeSources, file, state.bodyOffset, planeBytes, bmhdPlanes(state));
    }
    if (state.rowPath.source == plainRows || state.rowPath.source == byteRun1Rows ||
        state.rowPath.source == planeRowRunOnRows)
        return openStoredRows(state.body, file, state.bodyOffset, state.bodyLength);
    return FLT_SUCCESS;  // the other sources read the data their own way
}

void endRowSource(FilterContext& context) {
    IlbmReadState& state = readState(context);
    closeBodySource(state.body);
    closePlaneSources(state.planeSources);
}

}  // namespace ilbm
