#include "tool/images/netpbm_rows.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>

#include "tool/base/failure.h"
#include "tool/base/quiet_threads.h"
#include "tool/images/image_input.h"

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
// Waits for blocks this close to each other mean the workers fall behind.
constexpr std::int32_t kWaitsClose = 4;

// Slots: as many as 4 MiB of them holds (small blocks, such as colour
// counts, may all be ahead; large ones stay in the processor's last
// cache), never more than the blocks, and at least one a worker and two
// more. Workers that are a ring ahead sleep until half of it is free, and
// the caller wakes them: a ring of 1 MiB woke them so often that a
// 4096 x 4096 save took 3 to 5 ms longer at 24 bits, 1.5 ms at 8; one of
// 8 MiB costs more in fresh memory than it saves.
constexpr std::size_t kSlotBudget = std::size_t{4} << 20;

std::int32_t slotsFor(const NetpbmRows& rows, std::int32_t workers) {
    const std::size_t fit = kSlotBudget / std::max<std::size_t>(1, rows.work.blockBytes);
    const std::int32_t wanted = static_cast<std::int32_t>(std::min<std::size_t>(fit, INT32_MAX / 2));
    return std::max(workers + 2, std::min(wanted, blockCountOf(rows)));
}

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

// The threads of a file's pipelines, kept from one pipeline to the next:
// the count's threads go on to make the save's rows, and no thread is
// started or ended between them (each costs about as much as a block's
// work, on the caller's thread). A job runs on an idle thread, or on a new
// one when every thread has a job.
class RowThreads {
  public:
    RowThreads() = default;
    RowThreads(const RowThreads&) = delete;
    RowThreads& operator=(const RowThreads&) = delete;

    ~RowThreads() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        for (auto& thread : threads_) thread.join();
    }

    // False when no thread can be had for `job`; it never runs then.
    bool run(std::function<void()> job) {
        std::unique_lock<std::mutex> lock(mutex_);
        if (jobs_.size() >= idle_) {
            try {
                threads_.push_back(quietThread([this] { serve(); }));
            } catch (const std::system_error&) {
                return false;
            }
        }
        jobs_.push_back(std::move(job));
        lock.unlock();
        wake_.notify_one();
        return true;
    }

  private:
    void serve() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            ++idle_;
            wake_.wait(lock, [&] { return stop_ || !jobs_.empty(); });
            --idle_;
            if (jobs_.empty()) return;  // stopping
            std::function<void()> job = std::move(jobs_.front());
            jobs_.pop_front();
            lock.unlock();
            job();
            lock.lock();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;  // each has a thread: an idle one, or one started for it
    std::size_t idle_ = 0;
    bool stop_ = false;
    std::vector<std::thread> threads_;
};

// Blocks from `first` on, made by workers into a ring of slots: block b
// goes to slot b % slots once the caller has asked for block b - slots + 1,
// having had block b - slots. The caller asks for the blocks one after
// another (serves). The first block that cannot be made carries the reason
// and ends the making; the blocks before it are still given.
//
// A block made before the caller asks for it is taken without the lock:
// the caller is the module's thread, and waiting there for the lock that
// the workers take for each block made the save slower with every worker
// added. The caller's position, a made block and a failure are atomics;
// whoever waits says so under the lock, and the other side, having
// published its change, takes the lock to wake it only then.
class BlockPipeline {
  public:
    BlockPipeline(NetpbmRows& rows, std::int32_t first)
        : rows_(rows),
          blockRows_(blockRowsOf(rows)),
          blocks_(blockCountOf(rows)),
          workers_(workersOf(rows)),
          slotCount_(slotsFor(rows, workers_)),
          first_(first),
          asked_(first),
          slotBlock_(static_cast<std::size_t>(slotCount_)),
          inUse_(first),
          next_(first) {
        for (auto& made : slotBlock_) made.store(-1, std::memory_order_relaxed);
        rows.readBuffers.resize(static_cast<std::size_t>(workers_));  // each sized by its worker, once at work
        rows.slots.resize(static_cast<std::size_t>(slotCount_));
        for (auto& slot : rows.slots) slot.reserve(rows.work.blockBytes);
        // Without a thread the rows cannot be had (this may run in the
        // module's callback: no throw).
        if (rows.work.allThreads)
            while (started_ < workers_ && startWorker()) {
            }
        if (started_ == 0 && !startWorker()) {
            failure_ = rows.input->name() + ": cannot be read: the system gives the tool no thread to read it with";
            failedAt_.store(first);
        }
    }

    ~BlockPipeline() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        moved_.notify_all();
        // Every job it gave the threads has run, or returns at once.
        std::unique_lock<std::mutex> lock(mutex_);
        ended_.wait(lock, [&] { return finished_ == started_; });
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
        if (block > inUse_.load()) {
            inUse_.store(block);
            if (block >= resumeAt_.load()) {
                std::unique_lock<std::mutex> lock(mutex_);
                // Sleepers only lower it, under the lock.
                if (block >= resumeAt_.load()) {
                    resumeAt_.store(INT32_MAX);
                    lock.unlock();
                    moved_.notify_all();
                }
            }
        }
        const auto slot = static_cast<std::size_t>(block % slotCount_);
        const auto ready = [&] { return slotBlock_[slot].load() == block || failedAt_.load() <= block; };
        if (!ready()) {
            // Waiting again within a few blocks while every worker is
            // busy: they do not keep up, and one more starts (fewer than
            // wanted do the same work). A wait now and then is more often
            // a worker the system let wait; the first block is waited for
            // by every start.
            const bool again = block > first_ && block - lastWait_ <= kWaitsClose;
            if (block > first_) lastWait_ = block;
            std::unique_lock<std::mutex> lock(mutex_);
            callerWaits_.store(true);
            if (!ready() && again && sleepers_ == 0 && started_ < workers_)
                startWorker();
            made_.wait(lock, ready);
            callerWaits_.store(false);
        }
        if (failedAt_.load() <= block) {
            std::lock_guard<std::mutex> lock(mutex_);
            error = failure_;
            return nullptr;
        }
        return rows_.slots[slot].bytes.get();
    }

  private:
    // Only the caller starts workers.
    bool startWorker() {
        const std::int32_t worker = started_;
        if (!rows_.threads->run([this, worker] {
                makeBlocks(worker);
                std::lock_guard<std::mutex> lock(mutex_);
                ++finished_;
                ended_.notify_all();
            }))
            return false;
        ++started_;
        return true;
    }

    void makeBlocks(std::int32_t worker) {
        std::uint8_t* const raw = rows_.readBuffers[static_cast<std::size_t>(worker)].reserve(
            rows_.rowBytes * static_cast<std::size_t>(blockRows_) + kReadSlack);
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            if (stop_ || next_ >= blocks_ || next_ >= failedAt_.load()) return;
            const std::int32_t block = next_++;
            while (!stop_ && block - inUse_.load() >= slotCount_) {
                resumeAt_.store(std::min(resumeAt_.load(), block - slotCount_ / 2));
                if (block - inUse_.load() < slotCount_) break;  // the caller moved meanwhile
                ++sleepers_;
                moved_.wait(lock);
                --sleepers_;
            }
            if (stop_) return;
            lock.unlock();
            const std::size_t slot = static_cast<std::size_t>(block % slotCount_);
            std::string failure = makeBlock(worker, block, raw, rows_.slots[slot].bytes.get());
            if (failure.empty()) {
                slotBlock_[slot].store(block);
                if (callerWaits_.load()) {
                    lock.lock();
                    lock.unlock();
                    made_.notify_one();
                }
                lock.lock();
            } else {
                lock.lock();
                if (block < failedAt_.load()) {
                    failure_ = std::move(failure);
                    failedAt_.store(block);
                }
                made_.notify_one();
            }
        }
    }

    std::string makeBlock(std::int32_t worker, std::int32_t block, std::uint8_t* raw, std::uint8_t* out) {
        const std::int32_t y = block * blockRows_;
        const std::int32_t count = std::min(blockRows_, rows_.height - y);
        std::string failure = readRows(rows_, y, count, raw);
        if (!failure.empty()) return failure;
        std::memset(raw + rows_.rowBytes * static_cast<std::size_t>(count), 0, kReadSlack);
        return rows_.work.make(worker, raw, y, count, out);
    }

    NetpbmRows& rows_;
    const std::int32_t blockRows_;
    const std::int32_t blocks_;
    const std::int32_t workers_;
    const std::int32_t slotCount_;
    const std::int32_t first_;
    std::int32_t asked_;  // the caller's own: the block it asked for last
    std::int32_t lastWait_ = INT32_MIN / 2;  // the caller's own: the last block it waited for

    std::vector<std::atomic<std::int32_t>> slotBlock_;  // the block each slot holds made, or -1
    std::atomic<std::int32_t> inUse_;                   // the caller's block: blocks before it are free
    std::atomic<std::int32_t> resumeAt_{INT32_MAX};     // sleeping workers wait for the caller to reach it
    std::atomic<std::int32_t> failedAt_{INT32_MAX};     // the first block that could not be made
    std::atomic<bool> callerWaits_{false};

    std::mutex mutex_;
    std::condition_variable moved_;   // the caller reached resumeAt_, or stop
    std::condition_variable made_;    // a block was made, or failed
    std::int32_t next_;               // the next block for a worker to make
    std::int32_t sleepers_ = 0;       // workers waiting for a free slot
    std::string failure_;
    bool stop_ = false;
    std::condition_variable ended_;   // a worker's job ended
    std::int32_t started_ = 0;        // the caller's own: jobs given to the threads
    std::int32_t finished_ = 0;       // under the lock: jobs ended
};

std::uint8_t* NetpbmRows::Buffer::reserve(std::size_t want) {
    if (size < want) {
        bytes.reset(new std::uint8_t[want]);
        size = want;
    }
    return bytes.get();
}

NetpbmRows::NetpbmRows() : threads(std::make_unique<RowThreads>()) {}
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

void runOnRowThreads(NetpbmRows& rows, std::vector<std::function<void()>>& tasks) {
    struct Shared {
        std::atomic<std::size_t> next{0};
        std::mutex mutex;
        std::condition_variable ended;
        std::int32_t running = 0;
        std::exception_ptr failure;  // the first a task threw
    } shared;
    const auto runTasks = [&] {
        for (std::size_t t; (t = shared.next.fetch_add(1)) < tasks.size();) {
            try {
                tasks[t]();
            } catch (...) {
                std::lock_guard<std::mutex> lock(shared.mutex);
                if (!shared.failure) shared.failure = std::current_exception();
            }
        }
    };
    // The caller is one of the runners.
    const std::size_t runners = std::min(tasks.size(), static_cast<std::size_t>(std::max(rows.workers, 1)));
    const std::size_t helpers = runners > 0 ? runners - 1 : 0;
    for (std::size_t h = 0; h < helpers; ++h) {
        {
            std::lock_guard<std::mutex> lock(shared.mutex);
            ++shared.running;
        }
        const bool given = rows.threads->run([&] {
            runTasks();
            std::lock_guard<std::mutex> lock(shared.mutex);
            --shared.running;
            shared.ended.notify_all();
        });
        if (!given) {
            std::lock_guard<std::mutex> lock(shared.mutex);
            --shared.running;
            break;
        }
    }
    runTasks();
    std::unique_lock<std::mutex> lock(shared.mutex);
    shared.ended.wait(lock, [&] { return shared.running == 0; });
    if (shared.failure) std::rethrow_exception(shared.failure);
}

bool readNetpbmRows(NetpbmRows& rows, std::int32_t y, std::int32_t count, std::uint8_t* into) {
    rows.error = readRows(rows, y, count, into);
    return rows.error.empty();
}

}  // namespace ilbmtool
