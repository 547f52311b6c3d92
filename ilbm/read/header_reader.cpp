#include "ilbm/read/header_reader.h"

#include "core/result_codes.h"
#include "host/kernel_services.h"
#include "iff/iff_walk.h"
#include "ilbm/chunk_ids.h"
#include "ilbm/read/forms/form_table.h"
#include "ilbm/read/page_details.h"
#include "ilbm/read/read_state.h"

namespace ilbm {

namespace {

// Walks the members of a multi-page file, counting pages and scanning the
// requested one (or the last one when fewer exist).
std::int32_t walkMembers(std::int32_t file, FilterContext& context, const IffGroup& members) {
    std::uint32_t counter = 0;
    IffChunk lastPage{};
    const FormReader* pageReader = nullptr;
    std::int32_t cursor = members.start;
    IffChunk member{};
    for (;;) {
        const std::int32_t stepped = iffNextChunk(file, members, cursor, member);
        if (stepped == IFF_END) break;
        if (stepped < 0) return stepped;
        if (member.id != ID_FORM) continue;
        const FormReader* reader = formReaderFor(member.type);
        if (reader == nullptr || !reader->isPage) continue;
        ++counter;
        lastPage = member;
        pageReader = reader;
        if (counter == context.pageNumber) {
            startPageDetails(context, member.type);
            readState(context).pageForm = iffMembers(member);
            const std::int32_t result = reader->scan(file, context, iffMembers(member));
            if (result != FLT_SUCCESS) return result;
        }
    }
    context.pageCount = static_cast<std::int32_t>(counter);
    if (counter == 0) return FLT_ERR_NO_SUCH_PAGE;
    if (context.pageNumber <= counter) return FLT_SUCCESS;
    context.pageNumber = counter;
    startPageDetails(context, lastPage.type);
    readState(context).pageForm = iffMembers(lastPage);
    return pageReader->scan(file, context, iffMembers(lastPage));
}

}  // namespace

std::int32_t readStateSize(std::int32_t* sizeOut) {
    *sizeOut = static_cast<std::int32_t>(sizeof(IlbmReadState));
    return FLT_SUCCESS;
}

std::int32_t readHeader(std::int32_t file, FilterContext& context) {
    IffChunk outer{};
    // The outermost group must fill the file; only its final pad byte may
    // be missing, as it carries nothing.
    const std::int32_t opened = iffReadOuter(file, IFF_PAD_MAY_BE_MISSING, outer);
    if (opened != FLT_SUCCESS) return opened;
    const IffGroup members = iffMembers(outer);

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
    if (outer.id == ID_CAT) {
        context.formatId = FMT_ILBM_CAT;
        return walkMembers(file, context, members);
    }
    if (outer.id == ID_LIST) return FLT_ERR_UNSUPPORTED;
    return FLT_ERR_BAD_FORMAT;
}

}  // namespace ilbm
