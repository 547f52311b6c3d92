#include "core/dispatch.h"
#include "core/messages.h"
#include "core/result_codes.h"

namespace ilbm {

// Begin and end of a read are hooks with nothing to do in this codec. Any
// other message reaching here is one its dispatcher does not handle: refuse
// it rather than report work that was not done.
std::int32_t defaultHandler(std::int32_t message, std::int32_t, void*) {
    if (message == FLTMSG_BEGIN_READ || message == FLTMSG_END_READ) return FLT_SUCCESS;
    return FLT_ERR_UNSUPPORTED;
}

}  // namespace ilbm
