#include "core/dispatch.h"
#include "core/messages.h"
#include "ilbm/read/anim/frame_decode.h"
#include "ilbm/read/header_reader.h"
#include "ilbm/read/page_chunks.h"
#include "ilbm/read/palette_reader.h"
#include "ilbm/read/row_reader.h"

namespace ilbm {

std::int32_t readDispatch(std::int32_t message, std::int32_t file, void* param) {
    switch (message) {
        case FLTMSG_READ_STATE_SIZE: return readStateSize(static_cast<std::int32_t*>(param));
        case FLTMSG_READ_HEADER: return readHeader(file, *static_cast<FilterContext*>(param));
        case FLTMSG_READ_PALETTE: return readPalette(file, *static_cast<PaletteParams*>(param));
        case FLTMSG_BEGIN_READ_ROWS: return beginReadRows(file, *static_cast<BandParams*>(param));
        case FLTMSG_READ_ROWS: return readRows(file, *static_cast<BandParams*>(param));
        case FLTMSG_END_READ_ROWS: return endReadRows(*static_cast<BandParams*>(param));
        case FLTMSG_NEXT_PAGE: return readNextPage(file, *static_cast<FilterContext*>(param));
        case FLTMSG_READ_CHUNKS: return handPageChunks(file, *static_cast<FilterContext*>(param));
        case FLTMSG_END_READ:
            releaseAnimState(*static_cast<FilterContext*>(param));
            return defaultHandler(message, file, param);
        default: return defaultHandler(message, file, param);
    }
}

}  // namespace ilbm
