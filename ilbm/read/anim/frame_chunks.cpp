#include "ilbm/read/anim/frame_chunks.h"

#include "core/result_codes.h"
#include "host/kernel_services.h"
#include "ilbm/chunk_ids.h"
#include "ilbm/read/colours/line_chunk_kinds.h"

namespace ilbm {

std::int32_t scanFrameChunks(std::int32_t file, const IffChunk& frame, FrameChunks& chunks) {
    chunks = FrameChunks{};
    const IffGroup group = iffMembers(frame);
    std::int32_t cursor = group.start;
    IffChunk chunk{};
    for (;;) {
        const std::int32_t stepped = iffNextChunk(file, group, cursor, chunk);
        if (stepped == IFF_END) break;
        if (stepped < 0) return stepped;
        if (chunk.id == ID_ANHD) {
            std::uint8_t data[ANHD_MIN_LENGTH];
            if (chunk.length < static_cast<std::uint32_t>(ANHD_MIN_LENGTH)) return FLT_ERR_BAD_FORMAT;
            if (krnRead(file, data, ANHD_MIN_LENGTH) != ANHD_MIN_LENGTH) return FLT_ERR_FILE_READ;
            parseAnimHeader(data, ANHD_MIN_LENGTH, chunks.header);
            chunks.hasHeader = true;
        } else if (chunk.id == ID_DLTA) {
            chunks.delta = chunk;
            chunks.hasDelta = true;
        } else if (chunk.id == ID_BODY || chunk.id == ID_BODY_LOWER) {
            chunks.body = chunk;
            chunks.hasBody = true;
        } else if (chunk.id == ID_CMAP || chunk.id == ID_CMAP_LOWER) {
            chunks.cmap = chunk;
            chunks.hasCmap = true;
        } else if (isLineChunkId(chunk.id)) {
            // The frame's per-line palette is chosen among several as a
            // picture's is: the first PCHG, else the first met.
            if (replacesLineChunk(chunks.lineId, chunk.id)) {
                chunks.lineId = chunk.id;
                chunks.line = chunk;
            }
        }
    }
    if (!chunks.hasHeader) {
        if (!chunks.hasBody) return FLT_ERR_BAD_FORMAT;
        chunks.header = AnimHeader{};  // method 0: the BODY as it stands
        chunks.hasHeader = true;
    }
    return FLT_SUCCESS;
}

}  // namespace ilbm
