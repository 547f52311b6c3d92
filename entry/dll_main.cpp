#include "host/entry_points.h"

// The module keeps no state, so loading and unloading need no work.
extern "C" FLT_EXPORT std::int32_t SYSTEM_CALL DllMain(void*, std::uint32_t, void*) { return 1; }
