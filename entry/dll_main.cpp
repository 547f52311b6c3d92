#include "host/entry_points.h"

// The module keeps no state, so loading and unloading need no work. In the
// DLL this is the entry point itself: no runtime start-up runs before it.
extern "C" FLT_EXPORT std::int32_t SYSTEM_CALL DllMain(void*, std::uint32_t, void*) { return 1; }
