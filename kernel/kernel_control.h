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
    KCTL_PALETTE_ENTRIES = 5,  // krnGetPaletteEntries
    KCTL_SERVICE_COUNT = 6,
};

// What krnWrite answers; the write itself is done the same way whatever
// the answer. A host's kernel may answer anything there.
enum KctlWriteAnswer : std::int32_t {
    KCTL_ANSWER_WRITTEN = 0,     // the bytes written, 0 for a cut, -1 on failure
    KCTL_ANSWER_VALUE = 1,       // the value given, whatever happened
    KCTL_ANSWER_COUNT_PLUS = 2,  // the count asked for plus the value given
    KCTL_ANSWER_RANDOM = 3,      // a pseudo-random word per call, the value given as seed
};

extern "C" {
// Clears call counts, pending faults and the write answer; live resources
// are kept.
KCTL_API void HOST_CALL kctlReset();
// Calls of a service since the last reset, made by all threads.
KCTL_API std::int32_t HOST_CALL kctlCalls(std::int32_t service);
// The calls of kctlCalls made on the calling thread (threads number their
// counts by when they first call the kernel, 64 counts in all: a thread
// that never calls the kernel adds to none).
KCTL_API std::int32_t HOST_CALL kctlCallsOnThisThread(std::int32_t service);
// Makes the n-th call of the service from now on fail (1-based; 0 cancels),
// counted over all threads, so exactly one call fails: krnAlloc returns
// null, krnRead/krnWrite/krnSeek/krnOpen return -1, krnGetPaletteEntries
// returns -1 and leaves the entries as they were.
KCTL_API void HOST_CALL kctlFailNth(std::int32_t service, std::int32_t n);
// Makes the n-th krnRead from now on deliver only half of what it could.
KCTL_API void HOST_CALL kctlShortReadNth(std::int32_t n);
// Makes the n-th krnWrite from now on write only the first half of what it
// was asked, as on a disk that fills up (nothing of a single byte; a cut,
// a write of 0 bytes, does not happen).
KCTL_API void HOST_CALL kctlShortWriteNth(std::int32_t n);
// Makes every n-th call of the service from now on fail as kctlFailNth
// does, for good (0 cancels): a kernel that fails now and then.
KCTL_API void HOST_CALL kctlFailEvery(std::int32_t service, std::int32_t n);
// Makes every n-th krnWrite from now on land only half, as
// kctlShortWriteNth does (0 cancels).
KCTL_API void HOST_CALL kctlShortWriteEvery(std::int32_t n);
// Makes every krnWrite from now on answer as `kind` says (KctlWriteAnswer).
KCTL_API void HOST_CALL kctlWriteAnswer(std::int32_t kind, std::int32_t value);

// With `on` not 0, files opened from now on go straight to the platform,
// as a host kernel without a buffer of its own may do: every krnRead,
// krnWrite and krnSeek one platform call. 0 goes back to buffered reads.
KCTL_API void HOST_CALL kctlPlainReads(std::int32_t on);

KCTL_API std::int32_t HOST_CALL kctlLiveBlocks();
// Bytes of the live blocks, and the most of them live at once since the
// last kctlResetPeakBytes (which starts the peak at what is live now).
KCTL_API std::int64_t HOST_CALL kctlLiveBytes();
KCTL_API std::int64_t HOST_CALL kctlPeakBytes();
KCTL_API void HOST_CALL kctlResetPeakBytes();
KCTL_API std::int32_t HOST_CALL kctlOpenHandles();
KCTL_API std::int32_t HOST_CALL kctlLivePalettes();
// Number of entries of a palette, or -1 for an unknown handle.
KCTL_API std::int32_t HOST_CALL kctlPaletteSize(std::int32_t palette);
// Releases a palette the host owns (a module never frees one).
KCTL_API void HOST_CALL kctlFreePalette(std::int32_t palette);
}
