#include "frame/result_codes.h"
#include "host/entry_points.h"

// Saving arrives with the write side; until then every request is refused.
extern "C" FLT_EXPORT std::int32_t HOST_CALL fltSave(SaveRequest*) { return FLT_ERR_UNSUPPORTED; }
