// Test control of the stand-in kernel: what tests and the command-line host
// need and a real host kernel would not offer. Counts of live resources, and
// fault injection into the n-th call of a service.
#pragma once
#include <cstdint>

#include "host/host_call.h"

#if defined(_WIN32) || !defined(IMGKERNEL_BUILD)
#define KCTL_API
#else
#define KCTL_API __attribute__((visibility("default")))
#endif

enum KctlService : std::int32_t {
    KCTL_ALLOC = 0,
    KCTL_READ = 1,
    KCTL_SEEK = 2,
    KCTL_WRITE = 3,
    KCTL_OPEN = 4,
    KCTL_SERVICE_COUNT = 5,
};

extern "C" {
// Clears call counts and pending faults; live resources are kept.
KCTL_API void HOST_CALL kctlReset();
// Calls of a service since the last reset, made by all threads.
KCTL_API std::int32_t HOST_CALL kctlCalls(std::int32_t service);
// Makes the n-th call of the service from now on fail (1-based; 0 cancels),
// counted over all threads, so exactly one call fails: krnAlloc returns
// null, krnRead/krnWrite/krnSeek/krnOpen return -1.
KCTL_API void HOST_CALL kctlFailNth(std::int32_t service, std::int32_t n);
// Makes the n-th krnRead from now on deliver only half of what it could.
KCTL_API void HOST_CALL kctlShortReadNth(std::int32_t n);

KCTL_API std::int32_t HOST_CALL kctlLiveBlocks();
KCTL_API std::int32_t HOST_CALL kctlOpenHandles();
KCTL_API std::int32_t HOST_CALL kctlLivePalettes();
// Number of entries of a palette, or -1 for an unknown handle.
KCTL_API std::int32_t HOST_CALL kctlPaletteSize(std::int32_t palette);
// Releases a palette the host owns (a module never frees one).
KCTL_API void HOST_CALL kctlFreePalette(std::int32_t palette);
}
