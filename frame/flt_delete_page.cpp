#include "frame/result_codes.h"
#include "host/entry_points.h"

// Page deletion arrives with the write side; until then it is refused.
extern "C" FLT_EXPORT std::int32_t HOST_CALL fltDeletePage(DeletePageRequest*) { return FLT_ERR_UNSUPPORTED; }
