#include "ilbm/read/page_chunks.h"

#include "core/result_codes.h"
#include "host/kernel_services.h"
#include "iff/iff_walk.h"
#include "ilbm/chunk_ids.h"
#include "ilbm/read/state/read_state.h"

namespace ilbm {

bool isPixelChunk(std::uint32_t id) {
    switch (id) {
        case ID_BMHD:
        case ID_CMAP:
        case ID_CMAP_LOWER:
        case ID_BODY:
        case ID_BODY_LOWER:
        case ID_ABIT:
        case ID_PCHG:
        case ID_SHAM:
        case ID_CTBL:
        case ID_BEAM:
        case ID_CMYK:
        case ID_DGBL:
        case ID_DPEL:
        case ID_DBOD:
        case ID_TVDC:
        case ID_ANHD:
        case ID_DLTA: return true;
        default: return false;
    }
}

std::int32_t handPageChunks(std::int32_t file, FilterContext& context) {
    const FltLoadExtras* load = context.extension != nullptr ? context.extension->load : nullptr;
    if (load == nullptr || load->chunk == nullptr) return FLT_SUCCESS;
    IlbmReadState& state = readState(context);
    const IffGroup form = state.pageForm;
    if (state.formWithoutChunks == form.start) return FLT_SUCCESS;
    std::int32_t cursor = form.start;
    IffChunk chunk{};
    bool handed = false;
    for (;;) {
        const std::int32_t stepped = iffNextChunk(file, form, cursor, chunk);
        if (stepped == IFF_END) {
            if (!handed) state.formWithoutChunks = form.start;
            return FLT_SUCCESS;
        }
        if (stepped < 0) return stepped;
        if (iffIsGroupId(chunk.id) || isPixelChunk(chunk.id)) continue;
        handed = true;
        // The walk checked that the chunk lies inside its form, so its
        // bytes are in the file; one more keeps an empty chunk's block real.
        auto* data = static_cast<std::uint8_t*>(krnAlloc(chunk.length + 1));
        if (data == nullptr) return FLT_ERR_NO_MEMORY;
        std::int32_t result = iffReadAt(file, chunk.data, data, static_cast<std::int32_t>(chunk.length));
        if (result == FLT_SUCCESS) {
            const std::int32_t answer = load->chunk(load->host, chunk.id, data, chunk.length);
            if (answer != 1) result = answer;
        }
        krnFree(data);
        if (result != FLT_SUCCESS) return result;
    }
}

}  // namespace ilbm
