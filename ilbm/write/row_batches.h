// A save's rows packed on worker threads. The caller's thread copies the
// host's rows into batches; workers turn each batch into planes and pack
// every plane row on its own into the batch's buffer; the caller's thread
// puts packed batches into the output piece strictly in row order, so the
// file is byte for byte the one the inline path writes. Every kernel call
// (the allocation, the writes, the release) stays on the caller's thread:
// a host's kernel may not be callable from others.
#pragma once
#include <cstdint>

#include "core/filter_context.h"
#include "ilbm/worker_threads.h"
#include "ilbm/write/output_piece.h"
#include "ilbm/write/save_workers.h"

namespace ilbm {

constexpr std::int32_t kMaxRowBatches = 2 * kMaxSaveWorkers;

struct RowBatch {
    std::uint8_t* rows;     // host rows, bytesPerLine apart
    std::uint8_t* masks;    // with a mask plane: each row's, planeRowBytes apart
    std::uint8_t* planes;   // the planes of the row being packed
    std::uint8_t* packed;   // the packed plane rows, back to back
    std::int32_t* lengths;  // bytes of each packed plane row
    std::int32_t rowCount;
    std::int32_t stage;  // a BatchStage; under the lock once queued
};

struct RowBatches {
    ThreadLock lock;
    ThreadSignal queued;  // a batch was queued, or the workers are to stop
    ThreadSignal packed;  // a batch was packed
    WorkerThread threads[kMaxSaveWorkers];
    std::int32_t threadCount;
    bool stopping;
    std::int32_t batchCount, batchRows;
    std::int32_t bytesPerLine, planes, planeRowBytes;
    std::int32_t maskPlanes;  // 1 when each row ends in a mask plane
    // The caller's thread alone uses these two and inFlight.
    std::int32_t filling;   // the batch rows are copied into
    std::int32_t draining;  // the oldest batch not yet in the piece
    // Under the lock:
    std::int32_t taking;    // the next batch a worker takes
    std::int32_t untaken;   // batches queued, not yet taken
    std::int32_t sleeping;  // workers waiting for a batch
    std::int32_t inFlight;  // batches queued and not yet in the piece
    RowBatch batches[kMaxRowBatches];
};

// Workers for the save of `context` when they pay and can be had: null
// (pack inline) for a small image, one processor, no memory or no thread.
// With `maskPlanes` 1 each row's mask plane, made on the caller's thread,
// is packed after its image planes.
RowBatches* startRowBatches(const FilterContext& context, std::int32_t maskPlanes);
// One host row (and its mask plane, when the rows have one) into the
// batches; packed batches go to the piece on the way.
std::int32_t addBatchRow(RowBatches& batches, const std::uint8_t* row, const std::uint8_t* mask, std::int32_t file,
                         OutputPiece& piece);
// The last rows packed and every batch put into the piece.
std::int32_t drainRowBatches(RowBatches& batches, std::int32_t file, OutputPiece& piece);
// Stops and joins the workers and releases everything; after this the
// pointer is dangling. On every path out of a save that started them.
void stopRowBatches(RowBatches* batches);

}  // namespace ilbm
