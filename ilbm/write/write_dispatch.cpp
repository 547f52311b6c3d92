#include "core/dispatch.h"
#include "core/messages.h"
#include "ilbm/write/body_writer.h"
#include "ilbm/write/header_writer.h"

namespace ilbm {

std::int32_t writeDispatch(std::int32_t message, std::int32_t file, void* param) {
    switch (message) {
        case FLTMSG_WRITE_STATE_SIZE: return writeStateSize(static_cast<std::int32_t*>(param));
        case FLTMSG_PREPARE_WRITE: return prepareWrite(*static_cast<PrepareParams*>(param));
        case FLTMSG_WRITE_HEADER: return writeHeader(file, *static_cast<FilterContext*>(param));
        case FLTMSG_WRITE_PALETTE: return writePalette(file, *static_cast<ColorTableParams*>(param));
        case FLTMSG_BEGIN_WRITE_ROWS: return beginWriteRows(file, *static_cast<BandParams*>(param));
        case FLTMSG_WRITE_ROWS: return writeRows(file, *static_cast<BandParams*>(param));
        case FLTMSG_END_WRITE_ROWS: return endWriteRows(file, *static_cast<BandParams*>(param));
        case FLTMSG_END_WRITE: return endWrite(*static_cast<FilterContext*>(param));
        default: return defaultHandler(message, file, param);
    }
}

}  // namespace ilbm
