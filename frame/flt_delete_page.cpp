#include "frame/result_codes.h"
#include "host/entry_points.h"
#include "host/kernel_services.h"
#include "ilbm/chunk_ids.h"
#include "pages/byte_mover.h"
#include "pages/cat_header.h"
#include "pages/page_scanner.h"

namespace {

bool startsWithCat(std::int32_t file) {
    std::uint32_t header[3] = {};
    krnSeek(file, 0, KRN_SEEK_SET);
    const std::int32_t got = krnRead(file, header, sizeof header);
    swapHeaderWords(header, sizeof header);
    return got >= 4 && header[0] == ID_CAT;
}

// Everything after the file is open and known to be a multi-page file.
std::int32_t deletePage(std::int32_t file, std::int32_t page) {
    std::int32_t start = 0, end = 0;
    const std::int32_t count = scanPages(file, LAST_PAGE, &start, &end);
    // A file without pages has nothing to delete, whatever page is asked.
    if (count < 1 || count < page || page == 0) return FLT_ERR_BAD_PAGE_NUMBER;
    if (count == 1) return FLT_ERR_ONLY_PAGE;
    if (page != count) {
        const std::int32_t found = scanPages(file, page, &start, &end);
        if (found < 1) return found;
    }
    const std::int32_t moved = moveBytes(file, end + 1, start);
    // The length is set whatever the move did, so that it agrees with the
    // file's size for the reader.
    const std::int32_t fixed = fixCatLength(file);
    return moved != FLT_SUCCESS ? moved : fixed;
}

}  // namespace

extern "C" FLT_EXPORT std::int32_t HOST_CALL fltDeletePage(DeletePageRequest* request) {
    const std::int32_t file = krnOpen(request->fileName, KRN_O_UNTRANSLATED | KRN_O_READWRITE, KRN_PERM_WRITE);
    if (file == -1) return FLT_ERR_FILE_CREATE;
    const std::int32_t result = startsWithCat(file) ? deletePage(file, request->page) : FLT_ERR_BAD_FORMAT;
    krnClose(file);
    return result;
}
