#include "core/page_extras.h"

#include "core/dispatch.h"
#include "core/messages.h"
#include "core/result_codes.h"

namespace ilbm {

std::int32_t handPageExtras(FilterContext& context, std::int32_t file) {
    FltLoadExtras* load = context.extension != nullptr ? context.extension->load : nullptr;
    if (load == nullptr) return FLT_SUCCESS;
    if (load->details != nullptr) *load->details = context.details;
    return load->chunk != nullptr ? readDispatch(FLTMSG_READ_CHUNKS, file, &context) : FLT_SUCCESS;
}

}  // namespace ilbm
