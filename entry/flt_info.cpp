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

void fillFileInfo(const FilterContext& context, FileInfo& info) {
    info.formatId = context.formatId;
    info.width = context.width;
    info.height = context.height;
    info.bitsPerPixel = context.bitsPerPixel;
    info.imageSize = context.imageSize;
    // Copied as a string: at most 19 characters and the terminator.
    std::size_t length = 0;
    while (length < sizeof info.compressionName - 1 && context.compressionName[length] != '\0') ++length;
    std::memcpy(info.compressionName, context.compressionName, length);
    info.compressionName[length] = '\0';
    info.orientation = context.orientation;
    info.colorOrder = context.colorOrder;
    info.pageNumber = context.pageNumber;
    info.pageCount = context.pageCount;
}

}  // namespace

}  // namespace ilbm

namespace ilbm {

namespace {

// The pages after the first, one by one while the host asks for them
// (nextPage with a null request: the host reads the FileInfo it gave, now
// filled for that page): an animation's from the one walk of its frames, a
// CAT's from where its walk stopped, any other page read afresh.
std::int32_t describeFurtherPages(FilterContext& context, InfoRequest* request) {
    const FltLoadExtras& extras = *context.extension->load;
    while (context.pageNumber < static_cast<std::uint32_t>(context.pageCount)) {
        const std::uint32_t page = context.pageNumber + 1;
        const std::int32_t answer = extras.nextPage(extras.host, page, nullptr);
        if (answer == 0) return FLT_SUCCESS;
        if (answer != 1) return answer;
        std::int32_t result = readDispatch(FLTMSG_NEXT_PAGE, request->file, &context);
        if (result == FLT_ERR_UNSUPPORTED) {
            const HostExtension* extension = context.extension;
            readDispatch(FLTMSG_END_READ, request->file, &context);
            releasePrivateState(context);
            context = FilterContext{};
            context.extension = extension;
            result = obtainPrivateState(context, readDispatch, FLTMSG_READ_STATE_SIZE);
            if (result != FLT_SUCCESS) return result;
            readDispatch(FLTMSG_BEGIN_READ, 0, &context);
            context.pageNumber = page;
            context.pageCount = 1;
            result = readDispatch(FLTMSG_READ_HEADER, request->file, &context);
        }
        if (result != FLT_SUCCESS) return result;
        fillFileInfo(context, *request->info);
        result = handPageExtras(context, request->file);
        if (result != FLT_SUCCESS) return result;
    }
    return FLT_SUCCESS;
}

std::int32_t describePage(InfoRequest* request, const HostExtension& extension) {
    FilterContext context{};
    context.extension = &extension;
    krnSeek(request->file, 0, KRN_SEEK_SET);
    const std::int32_t obtained = obtainPrivateState(context, readDispatch, FLTMSG_READ_STATE_SIZE);
    if (obtained != FLT_SUCCESS) {
        releasePrivateState(context);
        return obtained;
    }
    readDispatch(FLTMSG_BEGIN_READ, 0, &context);
    context.pageNumber = request->page > 1 ? request->page : 1;
    context.pageCount = 1;
    std::int32_t result = readDispatch(FLTMSG_READ_HEADER, request->file, &context);
    if (result == FLT_SUCCESS) fillFileInfo(context, *request->info);
    if (result == FLT_SUCCESS) result = handPageExtras(context, request->file);
    if (result == FLT_SUCCESS && extension.load != nullptr && extension.load->nextPage != nullptr)
        result = describeFurtherPages(context, request);
    if (context.privateState != nullptr) readDispatch(FLTMSG_END_READ, request->file, &context);
    releasePrivateState(context);
    return result;
}

}  // namespace

}  // namespace ilbm

extern "C" FLT_EXPORT std::int32_t HOST_CALL fltInfo(InfoRequest* request) {
    return ilbm::describePage(request, ilbm::HostExtension{});
}

extern "C" FLT_EXPORT std::int32_t HOST_CALL fltInfoEx(InfoRequest* request, const FltExtension* extension) {
    return ilbm::describePage(request, ilbm::readHostExtension(extension));
}

extern "C" FLT_EXPORT std::uint32_t HOST_CALL fltExtensionVersion() { return FLT_EXTENSION_VERSION; }
