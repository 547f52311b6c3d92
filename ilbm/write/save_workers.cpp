#include "ilbm/write/save_workers.h"

#include <algorithm>
#include <atomic>

#include "ilbm/worker_threads.h"

namespace ilbm {

namespace {

// Settings, not state of a save: saves on other threads read them at once.
std::atomic<std::int32_t> chosenWorkers{-1};
std::atomic<std::int32_t> chosenBatchRows{0};
std::atomic<std::int32_t> startsLeft{-1};

}  // namespace

void chooseSaveWorkers(std::int32_t workers, std::int32_t batchRows) {
    chosenWorkers.store(std::clamp(workers, -1, kMaxSaveWorkers));
    chosenBatchRows.store(std::clamp(batchRows, 0, kMaxBatchRows));
}

void limitWorkerStarts(std::int32_t starts) { startsLeft.store(starts); }

std::int32_t saveWorkersFor(const FilterContext& context) {
    const std::int32_t chosen = chosenWorkers.load();
    if (chosen >= 0) return chosen;
    if (static_cast<std::int64_t>(context.rawRowBytes) * context.height < kWorkersFromPlaneBytes) return 0;
    // Only threads the host lends: the module starts none unasked.
    const std::int32_t most = context.bitsPerPixel <= 8 ? kDefaultSaveWorkersFewPlanes : kDefaultSaveWorkers;
    return static_cast<std::int32_t>(std::min<std::uint32_t>(lentWorkers(context.extension), most));
}

std::int32_t batchRowsFor(const FilterContext& context) {
    const std::int32_t chosen = chosenBatchRows.load();
    if (chosen > 0) return chosen;
    const std::int64_t rows = kBatchPlaneBytes / std::max<std::int32_t>(context.rawRowBytes, 1);
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(rows, 1, kMaxBatchRows));
}

bool workerStartAllowed() {
    std::int32_t left = startsLeft.load();
    while (left != -1) {
        if (left == 0) return false;
        if (startsLeft.compare_exchange_weak(left, left - 1)) return true;
    }
    return true;
}

}  // namespace ilbm
