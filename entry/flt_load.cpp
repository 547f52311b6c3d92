#include <cstring>

#include "core/dispatch.h"
#include "core/messages.h"
#include "core/page_extras.h"
#include "core/private_state.h"
#include "core/result_codes.h"
#include "host/entry_points.h"
#include "host/kernel_services.h"

namespace ilbm {

namespace {

// Decodes the page's rows band by band once header and palette are known;
// sends FLTMSG_END_READ_ROWS and releases both row buffers on every path.
std::int32_t deliverRows(FilterContext& context, std::int32_t file, LoadRequest& request) {
    BufferPair buffers{};
    BandParams band{&context, &buffers, 0};
    std::int32_t result = FLT_SUCCESS;

    // The block and the clearing take the same size.
    const std::uint32_t bandBytes =
        static_cast<std::uint32_t>(context.rowsPerBand) * static_cast<std::uint32_t>(context.bytesPerLine);
    buffers.first = static_cast<std::uint8_t*>(krnAlloc(bandBytes));
    if (buffers.first == nullptr) {
        result = FLT_ERR_NO_MEMORY;
    } else {
        // HAM rows write only their pixels; the padding after them must not
        // hand the host whatever the block held before.
        std::memset(buffers.first, 0, bandBytes);
    }
    if (result == FLT_SUCCESS) {
        buffers.second = static_cast<std::uint8_t*>(krnAlloc(static_cast<std::uint32_t>(context.rawRowBytes)));
        if (buffers.second == nullptr) result = FLT_ERR_NO_MEMORY;
    }
    if (result == FLT_SUCCESS) {
        result = readDispatch(FLTMSG_BEGIN_READ_ROWS, file, &band);
        // Its reads (an animation's frames, image data held whole) fail as
        // a row's reads do: the file could not be read as an image.
        if (result == FLT_ERR_FILE_READ) result = FLT_ERR_BAD_FORMAT;
    }
    if (result == FLT_SUCCESS && krnSeek(file, context.bodyOffset, KRN_SEEK_SET) != context.bodyOffset) {
        result = FLT_ERR_FILE_SEEK;  // rows read from elsewhere would be wrong pixels
    }
    if (result == FLT_SUCCESS) {
        request.bitmap->colorOrder = context.colorOrder;
        request.bitmap->orientation = context.orientation;
        for (std::int32_t row = 0; row < context.height; row += context.rowsPerBand) {
            band.rowsDone = row + context.rowsPerBand;
            const std::int32_t rowResult = readDispatch(FLTMSG_READ_ROWS, file, &band);
            if (rowResult != FLT_SUCCESS) {
                // Rows in a compression the module does not know are no
                // damage, and the host is told so.
                result = rowResult == FLT_ERR_UNSUPPORTED ? FLT_ERR_UNSUPPORTED : FLT_ERR_BAD_FORMAT;
                break;
            }
            std::int32_t flags = BAND_ALWAYS;
            if (row == 0) flags |= BAND_FIRST;
            if (static_cast<std::int64_t>(row) + context.rowsPerBand >= context.height) flags |= BAND_LAST;
            const std::int32_t rows = context.rowsPerBand < context.height - row ? context.rowsPerBand
                                                                                   : context.height - row;
            if (context.alphaRow != nullptr) {
                // One row a band: its alpha goes first.
                const FltLoadExtras& load = *context.extension->load;
                const std::int32_t said = load.alpha(load.host, row, context.alphaRow, context.width);
                if (said != 1) {
                    result = said;
                    break;
                }
            }
            const std::int32_t answer = request.callback(request.callbackFirst, request.bitmap, buffers.first,
                                                         flags, row, rows, request.callbackLast);
            if (answer != 1) {
                result = answer;
                break;
            }
        }
    }
    readDispatch(FLTMSG_END_READ_ROWS, file, &band);
    if (buffers.second != nullptr) krnFree(buffers.second);
    if (buffers.first != nullptr) krnFree(buffers.first);
    return result;
}

// Palette and rows of the page the context describes (FLTMSG_READ_HEADER or FLTMSG_NEXT_PAGE
// done).
std::int32_t deliverPage(FilterContext& context, std::int32_t file, LoadRequest& request) {
    if (context.rowsPerBand < 1) context.rowsPerBand = 1;
    context.bytesPerLine = hostBytesPerLine(context.width, context.bitsPerPixel);
    PaletteParams palette{&context, 0};
    if (readDispatch(FLTMSG_READ_PALETTE, file, &palette) != FLT_SUCCESS) return FLT_ERR_BAD_FORMAT;
    request.bitmap->palette = palette.palette;
    const std::int32_t extras = handPageExtras(context, file);
    if (extras != FLT_SUCCESS) return extras;
    return deliverRows(context, file, request);
}

// FLTMSG_READ_HEADER's (and FLTMSG_NEXT_PAGE's) failures reach the host as damage, but for its
// allocations (an animation's frame index), which are no fault of the file.
std::int32_t headerCode(std::int32_t result) {
    if (result == FLT_SUCCESS || result == FLT_ERR_NO_MEMORY) return result;
    return FLT_ERR_BAD_FORMAT;
}

// A fresh private state and FLTMSG_READ_HEADER for `page`; the state is the
// caller's to end (FLTMSG_END_READ) and release whatever this answers.
std::int32_t describeAfresh(FilterContext& context, std::int32_t file, std::uint32_t page) {
    const std::int32_t obtained = obtainPrivateState(context, readDispatch, FLTMSG_READ_STATE_SIZE);
    if (obtained != FLT_SUCCESS) return obtained;
    readDispatch(FLTMSG_BEGIN_READ, 0, &context);
    context.pageNumber = page;
    return headerCode(readDispatch(FLTMSG_READ_HEADER, file, &context));
}

// After a page, the pages the host asks for next (FltLoadExtras::nextPage),
// each in the same call: an animation's from the frames kept, a CAT's from
// where its walk stopped, any other page read afresh.
std::int32_t deliverFurtherPages(FilterContext& context, std::int32_t file, LoadRequest& request) {
    const FltLoadExtras& extras = *context.extension->load;
    std::int32_t result = FLT_SUCCESS;
    while (result == FLT_SUCCESS && context.pageNumber < static_cast<std::uint32_t>(context.pageCount)) {
        const std::uint32_t page = context.pageNumber + 1;
        const std::int32_t answer = extras.nextPage(extras.host, page, &request);
        if (answer == 0) break;
        if (answer != 1) return answer;
        const std::int32_t advanced = readDispatch(FLTMSG_NEXT_PAGE, file, &context);
        if (advanced == FLT_ERR_UNSUPPORTED) {
            const HostExtension* extension = context.extension;
            readDispatch(FLTMSG_END_READ, file, &context);
            releasePrivateState(context);
            context = FilterContext{};
            context.extension = extension;
            result = describeAfresh(context, file, page);
        } else {
            result = headerCode(advanced);
        }
        if (result == FLT_SUCCESS) result = deliverPage(context, file, request);
    }
    return result;
}

std::int32_t loadPage(LoadRequest* request, const HostExtension& extension) {
    FilterContext context{};
    context.extension = &extension;
    if (request->fileName == nullptr) return FLT_ERR_NO_FILE_NAME;
    std::int32_t result = obtainPrivateState(context, readDispatch, FLTMSG_READ_STATE_SIZE);
    if (result != FLT_SUCCESS) {
        releasePrivateState(context);
        return result;
    }
    readDispatch(FLTMSG_BEGIN_READ, 0, &context);

    const std::int32_t file = krnOpen(request->fileName, KRN_O_UNTRANSLATED, KRN_PERM_READ);
    if (file < 0) {
        readDispatch(FLTMSG_END_READ, 0, &context);
        releasePrivateState(context);
        return FLT_ERR_FILE_OPEN;
    }

    context.pageNumber = request->page == 0 ? 1 : request->page;
    result = headerCode(readDispatch(FLTMSG_READ_HEADER, file, &context));
    if (result == FLT_SUCCESS) result = deliverPage(context, file, *request);
    if (result == FLT_SUCCESS && extension.load != nullptr && extension.load->nextPage != nullptr)
        result = deliverFurtherPages(context, file, *request);

    if (context.privateState != nullptr) readDispatch(FLTMSG_END_READ, file, &context);
    krnClose(file);
    releasePrivateState(context);
    return result;
}

}  // namespace

}  // namespace ilbm

extern "C" FLT_EXPORT std::int32_t HOST_CALL fltLoad(LoadRequest* request) {
    return ilbm::loadPage(request, ilbm::HostExtension{});
}

extern "C" FLT_EXPORT std::int32_t HOST_CALL fltLoadEx(LoadRequest* request, const FltExtension* extension) {
    return ilbm::loadPage(request, ilbm::readHostExtension(extension));
}
