#include "ilbm/read/header_reader.h"

#include <cstring>

#include "core/result_codes.h"
#include "host/kernel_services.h"
#include "iff/iff_walk.h"
#include "ilbm/chunk_ids.h"
#include "ilbm/page_walk.h"
#include "ilbm/read/forms/form_table.h"
#include "ilbm/read/forms/forms.h"
#include "ilbm/read/state/page_details.h"
#include "ilbm/read/state/read_state.h"

namespace ilbm {

namespace {

struct PageSearch {
    std::int32_t file;
    FilterContext* context;
    std::uint32_t counter = 0;
    IffChunk last{};
    PageProps lastProps{};
    std::int32_t catEnd = 0;  // the end of the outermost CAT's members; 0 for a LIST
};

// Scans a page with the properties of the PROPs before it.
std::int32_t scanPage(std::int32_t file, FilterContext& context, const IffChunk& page, const PageProps& props) {
    IlbmReadState& state = readState(context);
    state.pageProps = props;
    startPageDetails(context, page.type);
    state.pageForm = iffMembers(page);
    const std::int32_t result = formReaderFor(page.type)->scan(file, context, iffMembers(page));
    state.pageProps = PageProps{};
    return result;
}

// Scans the page and says where the walk goes on after it.
std::int32_t scanAndMark(const PageSearch& search, const IffChunk& page, const PageProps& props, bool inList) {
    const std::int32_t result = scanPage(search.file, *search.context, page, props);
    readState(*search.context).catRest =
        inList || search.catEnd == 0 ? IffGroup{} : IffGroup{page.next, search.catEnd};
    return result;
}

std::int32_t visitPage(void* user, const IffChunk& page, const PageProps& props, bool inList) {
    auto& search = *static_cast<PageSearch*>(user);
    ++search.counter;
    search.last = page;
    search.lastProps = props;
    if (search.counter != search.context->pageNumber) return FLT_SUCCESS;
    return scanAndMark(search, page, props, inList);
}

// The first page of the walk, and the walk ends.
std::int32_t visitFirstPage(void* user, const IffChunk& page, const PageProps& props, bool inList) {
    auto& search = *static_cast<PageSearch*>(user);
    ++search.counter;
    const std::int32_t result = scanAndMark(search, page, props, inList);
    return result == FLT_SUCCESS ? kPageWalkStop : result;
}

// Walks the members of a multi-page file (a CAT or a LIST), counting pages
// and scanning the requested one (or the last one when fewer exist).
std::int32_t walkMembers(std::int32_t file, FilterContext& context, const IffGroup& members, bool isList) {
    PageSearch search{file, &context};
    search.catEnd = isList ? 0 : members.end;
    const std::int32_t walked = walkPages(file, members, isList, visitPage, &search);
    if (walked != FLT_SUCCESS) return walked;
    context.pageCount = static_cast<std::int32_t>(search.counter);
    if (search.counter == 0) return FLT_ERR_NO_SUCH_PAGE;
    if (context.pageNumber <= search.counter) return FLT_SUCCESS;
    context.pageNumber = search.counter;
    const std::int32_t result = scanPage(file, context, search.last, search.lastProps);
    readState(context).catRest = IffGroup{};
    return result;
}

// The page after the one described, from the CAT's members after it: the
// context and the state as a fresh read of that page would find them.
std::int32_t nextCatPage(std::int32_t file, FilterContext& context) {
    IlbmReadState& state = readState(context);
    const IffGroup rest = state.catRest;
    FilterContext fresh{};
    fresh.extension = context.extension;
    fresh.privateState = context.privateState;
    fresh.privateStateSize = context.privateStateSize;
    fresh.pageNumber = context.pageNumber + 1;
    fresh.pageCount = context.pageCount;
    fresh.formatId = FMT_ILBM_CAT;
    // Zeroed as a fresh private state is.
    std::memset(static_cast<void*>(&state), 0, sizeof state);
    context = fresh;
    PageSearch search{file, &context};
    search.catEnd = rest.end;
    const std::int32_t walked = walkPages(file, rest, false, visitFirstPage, &search);
    if (walked != FLT_SUCCESS) return walked;
    // The first walk counted this page: the file changed since.
    return search.counter == 1 ? FLT_SUCCESS : FLT_ERR_BAD_FORMAT;
}

}  // namespace

std::int32_t readNextPage(std::int32_t file, FilterContext& context) {
    const IlbmReadState& state = readState(context);
    if (state.anim.frame != 0) return nextAnimPage(file, context);
    if (state.catRest.start == 0 || context.pageNumber >= static_cast<std::uint32_t>(context.pageCount))
        return FLT_ERR_UNSUPPORTED;
    return nextCatPage(file, context);
}

std::int32_t readStateSize(std::int32_t* sizeOut) {
    *sizeOut = static_cast<std::int32_t>(sizeof(IlbmReadState));
    return FLT_SUCCESS;
}

std::int32_t readHeader(std::int32_t file, FilterContext& context) {
    IffChunk outer{};
    // The outermost group must fill the file; only its final pad byte may
    // be missing, as it carries nothing. A form whose writers state a
    // length short of their chunks ends where its chunks end the file.
    std::int32_t opened = iffReadOuter(file, IFF_PAD_MAY_BE_MISSING, outer);
    if (opened == FLT_ERR_BAD_FORMAT) {
        IffChunk toFileEnd{};
        const std::int32_t taken = iffReadOuterToFileEnd(file, outerLengthMayFallShort, toFileEnd);
        if (taken != FLT_ERR_BAD_FORMAT) opened = taken;
        if (taken == FLT_SUCCESS) outer = toFileEnd;
    }
    IffGroup members = iffMembers(outer);
    if (opened == FLT_ERR_BAD_FORMAT && outer.id == ID_FORM && outer.type == ID_ANIM) {
        // An animation the file ends inside: its whole frames are pages,
        // the one it ends in a page that fails.
        const std::int32_t fileSize = krnSeek(file, 0, KRN_SEEK_END);
        if (fileSize < 12 || fileSize >= outer.next) return opened;
        members.end = fileSize;
        readState(context).anim.cutAt = fileSize;
    } else if (opened != FLT_SUCCESS) {
        return opened;
    }

    if (outer.id == ID_FORM) {
        const FormReader* reader = formReaderFor(outer.type);
        if (reader == nullptr) return FLT_ERR_BAD_FORMAT;
        startPageDetails(context, outer.type);
        readState(context).pageForm = members;
        // Its scan counts the pages and finds the one asked for.
        if (reader->hasPages) return reader->scan(file, context, members);
        context.pageCount = 1;
        context.pageNumber = 1;
        context.formatId = FMT_ILBM;
        return reader->scan(file, context, members);
    }
    // A LIST's pages are read as a CAT's, each with the properties of the
    // PROPs before it; only a CAT is edited.
    if (outer.id == ID_CAT || outer.id == ID_LIST) {
        context.formatId = FMT_ILBM_CAT;
        return walkMembers(file, context, members, outer.id == ID_LIST);
    }
    return FLT_ERR_BAD_FORMAT;
}

}  // namespace ilbm
