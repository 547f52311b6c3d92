// Totals of the fault sweeps: every run with a fault armed, the faults that
// hit a kernel call, and the resources found left behind. Each sweep test
// records its own counts as test properties; a run of the whole binary
// prints the totals at its end.
#pragma once
#include <cstdint>
#include <string>

#include "kernel/kernel_control.h"

namespace ilbmtest {

struct SweepCounts {
    long runs = 0;        // runs of an entry point with one kernel call failing
    long injected = 0;    // of those, runs in which the failing call was made
    long failed = 0;      // runs that returned a failure code
    long leaks = 0;       // blocks, handles and palettes left behind, summed
};

// The kernel's live resources, to compare before and after a run.
struct LiveResources {
    std::int32_t blocks, handles, palettes;
};
LiveResources liveResources();

// Adds one run: `service` failing at call `nth`, whose result was `result`;
// the resources left behind are the difference to `before`, and are
// returned as a count (0 when nothing leaked).
long countRun(KctlService service, std::int32_t nth, std::int32_t result, const LiveResources& before);

// The counts since the current test began, recorded as its properties at
// its end by the listener that also prints the totals.
const SweepCounts& sweepTotals();

}  // namespace ilbmtest
