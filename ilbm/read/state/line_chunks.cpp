#include "ilbm/read/state/line_chunks.h"

#include "core/result_codes.h"
#include "host/kernel_services.h"
#include "iff/iff_walk.h"
#include "ilbm/read/colours/cmyk_palette.h"
#include "ilbm/read/colours/ctbl_chunk.h"
#include "ilbm/read/colours/pchg_chunk.h"
#include "ilbm/read/colours/sham_chunk.h"

namespace ilbm {

namespace {

constexpr std::int32_t kPchgHeaderBytes = 20;

}  // namespace

bool noteColourChunk(IlbmReadState& state, std::uint32_t id, std::int32_t data, std::uint32_t length) {
    if (id == ID_CMYK) {
        if (state.cmykOffset == 0) {
            state.cmykOffset = data;
            state.cmykLength = static_cast<std::int32_t>(length);
        }
        return true;
    }
    if (!isLineChunkId(id)) return false;
    if (replacesLineChunk(state.lineChunkId, id)) {
        state.lineChunkId = id;
        state.lineChunkOffset = data;
        state.lineChunkLength = static_cast<std::int32_t>(length);
    }
    return true;
}

std::int32_t decideLinePalette(std::int32_t file, IlbmReadState& state, std::int32_t planes) {
    state.hasLinePalette = 0;
    if (state.lineChunkId == 0 || planes < 1 || planes > 8) return FLT_SUCCESS;
    const std::int32_t length = state.lineChunkLength;
    if (state.lineChunkId == ID_PCHG) {
        if (length < kPchgHeaderBytes) return FLT_ERR_BAD_FORMAT;
        std::uint8_t head[4];
        const std::int32_t result = iffReadAt(file, state.lineChunkOffset, head, 4);
        if (result != FLT_SUCCESS) return result;
        state.hasLinePalette = pchgFormKnown(head, 4);
    } else if (state.lineChunkId == ID_SHAM) {
        if (length < 2) return FLT_ERR_BAD_FORMAT;
        std::uint8_t version[2];
        const std::int32_t result = iffReadAt(file, state.lineChunkOffset, version, 2);
        if (result != FLT_SUCCESS) return result;
        state.hasLinePalette = loadBe16(version) == 0 ? 1 : 0;
    } else {
        state.hasLinePalette = 1;
    }
    return FLT_SUCCESS;
}

std::int32_t readLineChanges(std::int32_t file, IlbmReadState& state, std::int32_t height) {
    const std::int32_t length = state.lineChunkLength;
    auto* bytes = static_cast<std::uint8_t*>(krnAlloc(static_cast<std::uint32_t>(length > 0 ? length : 1)));
    if (bytes == nullptr) return FLT_ERR_NO_MEMORY;
    std::int32_t result = iffReadAt(file, state.lineChunkOffset, bytes, length);
    if (result == FLT_SUCCESS) {
        if (state.lineChunkId == ID_PCHG) {
            result = readPchgChunk(bytes, length, height, state.lineChanges);
        } else if (state.lineChunkId == ID_SHAM) {
            result = readShamChunk(bytes, length, height, state.isInterlaced != 0, state.lineChanges);
        } else {
            result = readCtblChunk(bytes, length, height, state.lineChanges);
        }
    }
    krnFree(bytes);
    if (result != FLT_SUCCESS) releaseLineChanges(state.lineChanges);
    return result;
}

std::int32_t readCmykQuads(std::int32_t file, const IlbmReadState& state, std::uint8_t* quads, std::int32_t entries) {
    const std::int32_t given = cmykEntries(state) < entries ? cmykEntries(state) : entries;
    if (given <= 0) return FLT_SUCCESS;
    auto* raw = static_cast<std::uint8_t*>(krnAlloc(4u * static_cast<std::uint32_t>(given)));
    if (raw == nullptr) return FLT_ERR_NO_WORK_MEMORY;
    const std::int32_t result = iffReadAt(file, state.cmykOffset, raw, 4 * given);
    if (result == FLT_SUCCESS) cmykToQuads(raw, given, quads);
    krnFree(raw);
    return result;
}

}  // namespace ilbm
