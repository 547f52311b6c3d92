#include "core/result_codes.h"
#include "host/entry_points.h"
#include "host/kernel_services.h"
#include "pages/byte_mover.h"
#include "pages/cat_header.h"
#include "pages/edit_state.h"
#include "pages/page_scanner.h"

namespace ilbm {

namespace {

// Everything after the file is open and known to be a multi-page file.
// A move that fails is put right by the one restoring step: the page may
// then be gone, but every other page reads as before.
std::int32_t removePage(std::int32_t file, std::int32_t page) {
    // Pages are deleted only from a file the reader reads as it is.
    if (checkMembersFillFile(file) != FLT_SUCCESS) return FLT_ERR_BAD_PAGE_NUMBER;
    PageExtent doomed;
    std::int32_t result = scanPages(file, LAST_PAGE, doomed);
    const std::int32_t count = doomed.count;
    // A file without pages has nothing to delete, whatever page is asked.
    if (result != FLT_SUCCESS || count < 1 || count < page || page == 0) return FLT_ERR_BAD_PAGE_NUMBER;
    if (count == 1) return FLT_ERR_ONLY_PAGE;
    if (page != count) {
        result = scanPages(file, page, doomed);
        if (result != FLT_SUCCESS) return result;
    }
    FileState state;
    result = moveBytes(file, doomed.end + 1, doomed.start, state);
    if (result == FLT_SUCCESS) result = fixCatLength(file);
    // Nothing grows here, so the former file's size is never needed.
    if (result != FLT_SUCCESS) restoreAfterFailure(file, state, FormerFile{});
    return result;
}

}  // namespace

}  // namespace ilbm

extern "C" FLT_EXPORT std::int32_t HOST_CALL fltDeletePage(DeletePageRequest* request) {
    using namespace ilbm;
    const std::int32_t file = krnOpen(request->fileName, KRN_O_UNTRANSLATED | KRN_O_READWRITE, KRN_PERM_WRITE);
    if (file == -1) return FLT_ERR_FILE_CREATE;
    const std::int32_t result = probeCatHeader(file).isCat ? removePage(file, request->page) : FLT_ERR_BAD_FORMAT;
    krnClose(file);
    return result;
}
