// How many threads pack a save's rows, and in batches of how many rows.
// By default the module decides from the image and the threads the host
// lends (none, unless it asks); tests and benchmarks, which link the
// module's code, may fix both. Not part of the host contract: a host lends
// threads through the extension instead.
#pragma once
#include <cstdint>

#include "core/filter_context.h"

namespace ilbm {

constexpr std::int32_t kMaxSaveWorkers = 8;
// The workers a save takes by default, at most: more were no faster for a
// save alone, and slower beside a host's own threads (ilbmtool's reading
// threads), as they only sleep and are woken, each wake a system call on
// the caller's thread, and take fresh memory for their batches. Up to 8
// planes a worker turns and packs a batch about four times as fast as the
// caller's thread fills one.
constexpr std::int32_t kDefaultSaveWorkers = 6;
constexpr std::int32_t kDefaultSaveWorkersFewPlanes = 4;
// Images with less plane data than this are packed on the caller's thread:
// starting threads would cost more than they bring.
constexpr std::int64_t kWorkersFromPlaneBytes = 1 << 20;
// Plane data of one batch, when the batch's rows are not fixed: small,
// as every batch is memory fresh to the save (faulted in page by page).
constexpr std::int64_t kBatchPlaneBytes = 128 * 1024;
constexpr std::int32_t kMaxBatchRows = 128;

// `workers`: 0 packs on the caller's thread, 1 to kMaxSaveWorkers that many
// threads whatever the image, -1 (the default) by the image and the
// threads the host lends. `batchRows`: rows per batch, 0 (the default) by the row size.
void chooseSaveWorkers(std::int32_t workers, std::int32_t batchRows = 0);
// How many threads may start before the system "refuses" one; -1 (the
// default) as many as are asked for. For the tests of a save that goes on
// without them.
void limitWorkerStarts(std::int32_t starts);

// The workers and the batch rows a save of this image takes.
std::int32_t saveWorkersFor(const FilterContext& context);
std::int32_t batchRowsFor(const FilterContext& context);
// Whether another thread may be started now (counts the start).
bool workerStartAllowed();

}  // namespace ilbm
