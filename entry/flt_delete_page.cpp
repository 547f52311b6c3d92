#include "core/result_codes.h"
#include "host/entry_points.h"
#include "host/kernel_services.h"
#include "ilbm/steady_io.h"
#include "pages/byte_mover.h"
#include "pages/cat_header.h"
#include "pages/edit_state.h"
#include "pages/page_scanner.h"

namespace ilbm {

namespace {

// Everything after the file is open and known to be a multi-page file.
// A move that fails is put right by the one restoring step: undone when it
// overwrote nothing, finished (and so a success) when it did.
std::int32_t removePage(std::int32_t file, std::int32_t page, std::uint32_t catLength) {
    // Pages are deleted only from a file the reader reads as it is. A
    // kernel that fails to read or seek says so: that is no bad page
    // number, and the walk that follows meets only members known to fit.
    const std::int32_t fills = checkMembersFillFile(file);
    if (fills == FLT_ERR_BAD_FORMAT) return FLT_ERR_BAD_PAGE_NUMBER;
    if (fills != FLT_SUCCESS) return fills;
    PageExtent doomed;
    std::int32_t result = scanPages(file, LAST_PAGE, doomed);
    if (result != FLT_SUCCESS) return result;
    const std::int32_t count = doomed.count;
    // A file without pages has nothing to delete, whatever page is asked.
    if (count < 1 || count < page || page == 0) return FLT_ERR_BAD_PAGE_NUMBER;
    if (count == 1) return FLT_ERR_ONLY_PAGE;
    if (page != count) {
        result = scanPages(file, page, doomed);
        if (result != FLT_SUCCESS) return result;
    }
    const FormerFile former{fileEndSteadily(file), catLength, true};
    if (former.end == -1) return FLT_ERR_FILE_SEEK;
    FileState state;
    result = moveBytes(file, doomed.end + 1, doomed.start, state);
    if (result == FLT_SUCCESS) result = fixCatLength(file);
    return settleEdit(file, result, state, former);
}

}  // namespace

}  // namespace ilbm

extern "C" FLT_EXPORT std::int32_t HOST_CALL fltDeletePage(DeletePageRequest* request) {
    using namespace ilbm;
    const std::int32_t file = krnOpen(request->fileName, KRN_O_UNTRANSLATED | KRN_O_READWRITE, KRN_PERM_WRITE);
    if (file == -1) return FLT_ERR_FILE_CREATE;
    const CatProbe header = probeCatHeader(file);
    const std::int32_t result = header.isCat ? removePage(file, request->page, header.length) : FLT_ERR_BAD_FORMAT;
    krnClose(file);
    return hostResult(result);
}
