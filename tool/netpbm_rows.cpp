#include "tool/netpbm_rows.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#include "tool/failure.h"
#include "tool/image_input.h"

namespace ilbmtool {

namespace {

// A block is 128 KiB of rows: large reads, and small enough that the
// blocks in flight stay in the processor's caches while the caller uses
// them. A worker that is ahead waits until half of the slots are free
// again: each wake-up is a system call on the caller's thread, and one per
// block cost more than the copying of the block.
constexpr std::size_t kBlockBytes = std::size_t{128} << 10;
constexpr std::int32_t kMostWorkers = 6;
constexpr long kMostThreadsTold = 64;  // ILBMTOOL_READ_THREADS
// Bytes after a block as read that a word load of its last pixel may touch.
constexpr std::size_t kReadSlack = 4;

// Slots: two a worker and more, as many as 2 MiB of them hold (small
// blocks, such as colour counts, may all be ahead), never more than the
// blocks.
constexpr std::size_t kSlotBudget = std::size_t{2} << 20;

std::int32_t slotsFor(const NetpbmRows& rows, std::int32_t workers) {
    const std::size_t fit = kSlotBudget / std::max<std::size_t>(1, rows.work.blockBytes);
    const std::int32_t wanted = static_cast<std::int32_t>(std::min<std::size_t>(fit, INT32_MAX / 2));
    return std::max(2 * workers + 2, std::min(wanted, blockCountOf(rows)));
}

}  // namespace

namespace {

// `count` rows from row y as the file holds them; "" or why they cannot be.
std::string readRows(const NetpbmRows& rows, std::int32_t y, std::int32_t count, std::uint8_t* into) {
    const std::size_t bytes = rows.rowBytes * static_cast<std::size_t>(count);
    try {
        const std::uint64_t at = rows.start + rows.rowBytes * static_cast<std::uint64_t>(y);
        if (rows.input->readAt(at, into, bytes) != bytes) return cutShortWhileRead(*rows.input);
    } catch (const Failure& f) {
        return f.what();
    }
    return {};
}

}  // namespace

std::string cutShortWhileRead(const InputStream& input) {
    return input.name() + ": the file was cut short while it was read: it holds fewer pixels than its header says";
}

std::int32_t blockRowsOf(const NetpbmRows& rows) {
    return static_cast<std::int32_t>(std::max<std::size_t>(1, kBlockBytes / std::max<std::size_t>(1, rows.rowBytes)));
}

std::int32_t blockCountOf(const NetpbmRows& rows) {
    const std::int32_t blockRows = blockRowsOf(rows);
    return (rows.height + blockRows - 1) / blockRows;
}

namespace {

std::atomic<std::int32_t> sharedWorkers{kMostWorkers};

// Told once, when the file is opened: every work and pipeline of the file
// then agree.
std::int32_t workersFor(const NetpbmRows& rows) {
    const auto cores = static_cast<std::int32_t>(std::thread::hardware_concurrency());
    // One core is the caller's, which the module keeps busy.
    std::int32_t wanted = std::clamp(cores - 1, 1, sharedWorkers.load());
    if (const char* told = std::getenv("ILBMTOOL_READ_THREADS"); told != nullptr && *told != '\0') {
        char* end = nullptr;
        const long n = std::strtol(told, &end, 10);
        if (*end == '\0' && n >= 1) wanted = static_cast<std::int32_t>(std::min<long>(n, kMostThreadsTold));
    }
    return std::max(1, std::min(wanted, blockCountOf(rows)));
}

}  // namespace

void shareNetpbmWorkers(std::int32_t most) { sharedWorkers = std::clamp(most, 1, kMostWorkers); }

std::int32_t workersOf(const NetpbmRows& rows) { return rows.workers; }

// Blocks from `first` on, made by workers into a ring of slots: block b
// goes to slot b % slots once the caller has asked for block b - slots + 1,
// having had block b - slots. The caller asks for the blocks one after
// another (serves). The first block that cannot be made carries the reason
// and ends the making; the blocks before it are still given.
class BlockPipeline {
  public:
    BlockPipeline(NetpbmRows& rows, std::int32_t first)
        : rows_(rows),
          blockRows_(blockRowsOf(rows)),
          blocks_(blockCountOf(rows)),
          slotCount_(slotsFor(rows, workersOf(rows))),
          asked_(first),
          next_(first),
          inUse_(first),
          slotBlock_(static_cast<std::size_t>(slotCount_), -1) {
        const std::int32_t workers = workersOf(rows);
        const std::size_t readBytes = rows.rowBytes * static_cast<std::size_t>(blockRows_) + kReadSlack;
        rows.readBuffers.resize(static_cast<std::size_t>(workers));
        for (auto& buffer : rows.readBuffers) buffer.resize(readBytes);
        rows.slots.resize(static_cast<std::size_t>(slotCount_));
        for (auto& slot : rows.slots) slot.resize(rows.work.blockBytes);
        // Fewer threads than wanted do the same work; none, and the rows
        // cannot be had (this may run in the module's callback: no throw).
        for (std::int32_t w = 0; w < workers; ++w) {
            try {
                threads_.emplace_back([this, w] { makeBlocks(w); });
            } catch (const std::system_error&) {
                break;
            }
        }
        if (threads_.empty()) {
            failedAt_ = first;
            failure_ = rows.input->name() + ": cannot be read: the system gives the tool no thread to read it with";
        }
    }

    ~BlockPipeline() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        moved_.notify_all();
        for (auto& thread : threads_) thread.join();
    }

    BlockPipeline(const BlockPipeline&) = delete;
    BlockPipeline& operator=(const BlockPipeline&) = delete;

    // Whether block `block` comes from here: the one asked for last, or
    // the next.
    bool serves(std::int32_t block) const { return block == asked_ || block == asked_ + 1; }

    // A block it serves, once it is made; null with `error` set when it
    // cannot be.
    const std::uint8_t* block(std::int32_t block, std::string& error) {
        asked_ = block;
        std::unique_lock<std::mutex> lock(mutex_);
        if (block > inUse_) {
            inUse_ = block;
            if (inUse_ >= resumeAt_) {
                resumeAt_ = INT32_MAX;
                moved_.notify_all();
            }
        }
        const auto slot = static_cast<std::size_t>(block % slotCount_);
        made_.wait(lock, [&] { return slotBlock_[slot] == block || failedAt_ <= block; });
        if (failedAt_ <= block) {
            error = failure_;
            return nullptr;
        }
        return rows_.slots[slot].data();
    }

  private:
    void makeBlocks(std::int32_t worker) {
        std::uint8_t* const raw = rows_.readBuffers[static_cast<std::size_t>(worker)].data();
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            if (stop_ || next_ >= blocks_ || next_ >= failedAt_) return;
            const std::int32_t block = next_++;
            while (!stop_ && block - inUse_ >= slotCount_) {
                resumeAt_ = std::min(resumeAt_, block - slotCount_ / 2);
                moved_.wait(lock);
            }
            if (stop_) return;
            lock.unlock();
            const std::size_t slot = static_cast<std::size_t>(block % slotCount_);
            std::string failure = makeBlock(worker, block, raw, rows_.slots[slot].data());
            lock.lock();
            if (!failure.empty()) {
                if (block < failedAt_) {
                    failedAt_ = block;
                    failure_ = std::move(failure);
                }
            } else {
                slotBlock_[slot] = block;
            }
            made_.notify_one();
        }
    }

    std::string makeBlock(std::int32_t worker, std::int32_t block, std::uint8_t* raw, std::uint8_t* out) {
        const std::int32_t y = block * blockRows_;
        const std::int32_t count = std::min(blockRows_, rows_.height - y);
        std::string failure = readRows(rows_, y, count, raw);
        return failure.empty() ? rows_.work.make(worker, raw, y, count, out) : failure;
    }

    NetpbmRows& rows_;
    const std::int32_t blockRows_;
    const std::int32_t blocks_;
    const std::int32_t slotCount_;
    std::int32_t asked_;  // the caller's own: the block it asked for last

    std::mutex mutex_;
    std::condition_variable moved_;  // the caller reached resumeAt_, or stop
    std::condition_variable made_;   // a block was made, or failed
    std::int32_t next_;              // the next block for a worker to make
    std::int32_t inUse_;             // the caller's block: blocks before it are free
    std::vector<std::int32_t> slotBlock_;  // the block each slot holds made, or -1
    std::int32_t resumeAt_ = INT32_MAX;   // waiting workers wait for the caller to reach this block
    std::int32_t failedAt_ = INT32_MAX;
    std::string failure_;
    bool stop_ = false;
    std::vector<std::thread> threads_;  // last: started once everything above is set
};

NetpbmRows::NetpbmRows() = default;
NetpbmRows::~NetpbmRows() = default;

std::unique_ptr<NetpbmRows> openNetpbmRows(const std::string& path) {
    auto input = std::make_unique<InputStream>(path);
    if (!input->isNamedFile() || sniffImage(input->peek(SNIFF_BYTES)) != InputKind::Netpbm) return nullptr;
    const NetpbmHeader header = readNetpbmHeader(*input);
    if (header.maxval != 255 || header.depth != 3) return nullptr;
    auto rows = std::make_unique<NetpbmRows>();
    rows->start = static_cast<std::uint64_t>(input->offset());
    // Cut short already: said now, as a whole read would say it.
    if (input->fileSize() < rows->start + header.sampleBytes) failCutShort(input->name());
    rows->width = static_cast<std::int32_t>(header.width);
    rows->height = static_cast<std::int32_t>(header.height);
    rows->rowBytes = std::size_t{3} * header.width;
    rows->workers = workersFor(*rows);
    rows->input = std::move(input);
    return rows;
}

void setBlockWork(NetpbmRows& rows, BlockWork work) {
    rows.ahead.reset();  // its threads end before the work they use changes
    rows.work = std::move(work);
}

const std::uint8_t* netpbmBlock(NetpbmRows& rows, std::int32_t block) {
    if (block < 0 || block >= blockCountOf(rows) || !rows.work.make) return nullptr;
    if (!rows.ahead || !rows.ahead->serves(block)) {
        rows.ahead.reset();  // its threads end before others start
        rows.ahead = std::make_unique<BlockPipeline>(rows, block);
    }
    return rows.ahead->block(block, rows.error);
}

const std::uint8_t* netpbmRow(NetpbmRows& rows, std::int32_t y) {
    if (y < 0 || y >= rows.height) return nullptr;
    const std::int32_t blockRows = blockRowsOf(rows);
    const std::uint8_t* block = netpbmBlock(rows, y / blockRows);
    if (block == nullptr) return nullptr;
    return block + rows.work.rowBytes * static_cast<std::size_t>(y % blockRows);
}

bool readNetpbmRows(NetpbmRows& rows, std::int32_t y, std::int32_t count, std::uint8_t* into) {
    rows.error = readRows(rows, y, count, into);
    return rows.error.empty();
}

}  // namespace ilbmtool
