#include "ilbm/write/row_batches.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "core/result_codes.h"
#include "host/kernel_services.h"
#include "ilbm/write/byterun1_pack.h"
#include "ilbm/write/pixels_to_planes.h"
#include "ilbm/write/write_state.h"

namespace ilbm {

namespace {

enum BatchStage : std::int32_t { kFree, kQueued, kTaken, kPacked };

// The record and every batch's buffers in one block from the kernel.
constexpr std::int64_t kMostBatchBytes = std::int64_t{1} << 30;

std::int64_t roundUp(std::int64_t bytes) { return (bytes + 15) / 16 * 16; }

struct BatchSizes {
    std::int64_t rows, masks, planes, packed, lengths;
    std::int64_t total() const { return rows + masks + planes + packed + lengths; }
};

// rawRowBytes counts the mask plane when the rows have one.
BatchSizes batchSizes(const FilterContext& context, std::int32_t batchRows, std::int32_t maskPlanes) {
    const std::int64_t planeRows = std::int64_t{batchRows} * (context.bitsPerPixel + maskPlanes);
    return {roundUp(std::int64_t{batchRows} * context.bytesPerLine),
            roundUp(std::int64_t{batchRows} * maskPlanes * context.planeRowBytes), roundUp(context.rawRowBytes),
            roundUp(planeRows * packedBound(context.planeRowBytes)), roundUp(planeRows * 4)};
}

void packBatch(const RowBatches& batches, RowBatch& batch) {
    std::uint8_t* planeRows[kMaxWritePlanes];
    for (std::int32_t k = 0; k < batches.planes; ++k) planeRows[k] = batch.planes + k * batches.planeRowBytes;
    std::uint8_t* out = batch.packed;
    std::int32_t* length = batch.lengths;
    for (std::int32_t r = 0; r < batch.rowCount; ++r) {
        rowToPlanes(batch.rows + static_cast<std::size_t>(r) * static_cast<std::size_t>(batches.bytesPerLine),
                    batches.bytesPerLine, batches.planes, planeRows, batches.planeRowBytes);
        for (std::int32_t k = 0; k < batches.planes; ++k) {
            *length = packByteRun1(planeRows[k], batches.planeRowBytes, out);
            out += *length++;
        }
        if (batches.maskPlanes > 0) {
            *length = packByteRun1(batch.masks + static_cast<std::size_t>(r) * static_cast<std::size_t>(batches.planeRowBytes),
                                   batches.planeRowBytes, out);
            out += *length++;
        }
    }
}

// A worker: takes queued batches in row order, packs them, until told to stop.
void runWorker(void* argument) {
    RowBatches& batches = *static_cast<RowBatches*>(argument);
    takeLock(batches.lock);
    for (;;) {
        while (!batches.stopping && batches.batches[batches.taking].stage != kQueued) {
            ++batches.sleeping;
            waitSignal(batches.queued, batches.lock);
            --batches.sleeping;
        }
        if (batches.stopping) break;
        RowBatch& batch = batches.batches[batches.taking];
        batch.stage = kTaken;
        --batches.untaken;
        batches.taking = (batches.taking + 1) % batches.batchCount;
        dropLock(batches.lock);
        packBatch(batches, batch);
        takeLock(batches.lock);
        batch.stage = kPacked;
        wakeOne(batches.packed);
    }
    dropLock(batches.lock);
}

// A sleeping worker is woken only when the workers awake have more queued
// than they will take on their own once done: each wake is a system call
// on the host's thread, and the host's thread is the one the save waits on.
void queueBatch(RowBatches& batches, RowBatch& batch) {
    takeLock(batches.lock);
    batch.stage = kQueued;
    ++batches.untaken;
    const bool wake = batches.sleeping > 0 && batches.untaken > batches.threadCount - batches.sleeping;
    dropLock(batches.lock);
    if (wake) wakeOne(batches.queued);
}

// The packed plane rows, each through pieceRoom as the inline path adds
// them, so that the piece is written at the same bytes.
std::int32_t putIntoPiece(const RowBatches& batches, const RowBatch& batch, std::int32_t file, OutputPiece& piece) {
    const std::int32_t bound = packedBound(batches.planeRowBytes);
    const std::uint8_t* from = batch.packed;
    const std::int32_t planeRows = batch.rowCount * (batches.planes + batches.maskPlanes);
    for (std::int32_t i = 0; i < planeRows; ++i) {
        std::int32_t result = FLT_SUCCESS;
        std::uint8_t* out = pieceRoom(file, piece, bound, result);
        if (out == nullptr) return result;
        const std::int32_t length = batch.lengths[i];
        std::memcpy(out, from, static_cast<std::size_t>(length));
        piece.held += length;
        from += length;
    }
    return FLT_SUCCESS;
}

// The oldest batch into the piece once packed; with `wait` false only when
// it is packed already. `put` tells whether it went. Waiting for the
// oldest batch, the host's thread packs the batches no worker has taken
// yet itself (the next to take first, as workers do): so it is never idle
// while work is queued, and a worker the system keeps off its processor
// holds up nothing but its own batch.
std::int32_t drainOldest(RowBatches& batches, bool wait, std::int32_t file, OutputPiece& piece, bool& put) {
    RowBatch& batch = batches.batches[batches.draining];
    takeLock(batches.lock);
    while (wait && batch.stage != kPacked) {
        RowBatch& next = batches.batches[batches.taking];
        if (next.stage != kQueued) {
            waitSignal(batches.packed, batches.lock);
            continue;
        }
        next.stage = kTaken;
        batches.taking = (batches.taking + 1) % batches.batchCount;
        --batches.untaken;
        dropLock(batches.lock);
        packBatch(batches, next);
        takeLock(batches.lock);
        next.stage = kPacked;
    }
    put = batch.stage == kPacked;
    dropLock(batches.lock);
    if (!put) return FLT_SUCCESS;
    const std::int32_t result = putIntoPiece(batches, batch, file, piece);
    batch.rowCount = 0;
    takeLock(batches.lock);
    batch.stage = kFree;
    dropLock(batches.lock);
    batches.draining = (batches.draining + 1) % batches.batchCount;
    --batches.inFlight;
    return result;
}

}  // namespace

RowBatches* startRowBatches(const FilterContext& context, std::int32_t maskPlanes) {
    const std::int32_t workers = saveWorkersFor(context);
    if (workers <= 0) return nullptr;
    const FltThreads* lender = context.extension != nullptr ? context.extension->threads : nullptr;
    const std::int32_t batchCount = std::min(2 * workers, kMaxRowBatches);
    std::int32_t batchRows = batchRowsFor(context);
    while (batchRows > 1 && batchSizes(context, batchRows, maskPlanes).total() * batchCount > kMostBatchBytes)
        batchRows /= 2;
    const BatchSizes sizes = batchSizes(context, batchRows, maskPlanes);
    const std::int64_t bytes = roundUp(sizeof(RowBatches)) + sizes.total() * batchCount;
    if (bytes > kMostBatchBytes) return nullptr;
    void* memory = krnAlloc(static_cast<std::uint32_t>(bytes));
    if (memory == nullptr) return nullptr;  // packed inline instead: only slower

    auto* batches = new (memory) RowBatches{};
    batches->batchCount = batchCount;
    batches->batchRows = batchRows;
    batches->bytesPerLine = context.bytesPerLine;
    batches->planes = context.bitsPerPixel;
    batches->planeRowBytes = context.planeRowBytes;
    batches->maskPlanes = maskPlanes;
    auto* at = static_cast<std::uint8_t*>(memory) + roundUp(sizeof(RowBatches));
    for (std::int32_t b = 0; b < batchCount; ++b) {
        RowBatch& batch = batches->batches[b];
        batch.rows = at;
        batch.masks = at + sizes.rows;
        batch.planes = batch.masks + sizes.masks;
        batch.packed = batch.planes + sizes.planes;
        batch.lengths = reinterpret_cast<std::int32_t*>(batch.packed + sizes.packed);
        at += sizes.total();
    }
    openLock(batches->lock);
    openSignal(batches->queued);
    openSignal(batches->packed);
    while (batches->threadCount < workers && workerStartAllowed() &&
           startThread(batches->threads[batches->threadCount], lender, runWorker, batches)) {
        ++batches->threadCount;
    }
    if (batches->threadCount == 0) {
        stopRowBatches(batches);
        return nullptr;
    }
    return batches;
}

std::int32_t addBatchRow(RowBatches& batches, const std::uint8_t* row, const std::uint8_t* mask, std::int32_t file,
                         OutputPiece& piece) {
    RowBatch& batch = batches.batches[batches.filling];
    if (batches.maskPlanes > 0) {
        std::memcpy(batch.masks + static_cast<std::size_t>(batch.rowCount) * static_cast<std::size_t>(batches.planeRowBytes),
                    mask, static_cast<std::size_t>(batches.planeRowBytes));
    }
    std::memcpy(batch.rows + static_cast<std::size_t>(batch.rowCount) * static_cast<std::size_t>(batches.bytesPerLine),
                row, static_cast<std::size_t>(batches.bytesPerLine));
    if (++batch.rowCount < batches.batchRows) return FLT_SUCCESS;
    queueBatch(batches, batch);
    batches.filling = (batches.filling + 1) % batches.batchCount;
    ++batches.inFlight;
    // What is packed already goes to the file now; the next batch to fill
    // must be free, so when every batch is out the oldest is waited for.
    bool put = true;
    while (put && batches.inFlight > 0) {
        const std::int32_t result = drainOldest(batches, batches.inFlight == batches.batchCount, file, piece, put);
        if (result != FLT_SUCCESS) return result;
    }
    return FLT_SUCCESS;
}

std::int32_t drainRowBatches(RowBatches& batches, std::int32_t file, OutputPiece& piece) {
    RowBatch& last = batches.batches[batches.filling];
    if (last.rowCount > 0) {
        queueBatch(batches, last);
        batches.filling = (batches.filling + 1) % batches.batchCount;
        ++batches.inFlight;
    }
    bool put = true;
    while (batches.inFlight > 0) {
        const std::int32_t result = drainOldest(batches, true, file, piece, put);
        if (result != FLT_SUCCESS) return result;
    }
    return FLT_SUCCESS;
}

void stopRowBatches(RowBatches* batches) {
    if (batches == nullptr) return;
    takeLock(batches->lock);
    batches->stopping = true;
    dropLock(batches->lock);
    wakeAll(batches->queued);
    for (std::int32_t t = 0; t < batches->threadCount; ++t) joinThread(batches->threads[t]);
    closeSignal(batches->packed);
    closeSignal(batches->queued);
    closeLock(batches->lock);
    batches->~RowBatches();
    krnFree(batches);
}

}  // namespace ilbm
