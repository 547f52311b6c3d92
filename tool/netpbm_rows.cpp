#include "tool/netpbm_rows.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "tool/failure.h"
#include "tool/ilbm_host.h"
#include "tool/image_input.h"

namespace ilbmtool {

namespace {

// A block is 128 KiB of rows: large reads, and small enough that the
// blocks in flight stay in the processor's cache while the caller uses
// them. Eight blocks: one in use, the others read or being read. A reader
// that is ahead waits until half of them are free again: each wake-up is
// a system call on the caller's thread, and one per block cost more than
// the copying of the block.
constexpr std::size_t kBlockBytes = std::size_t{128} << 10;
constexpr std::int32_t kSlots = 8;

// Rows in a block.
std::int32_t blockRowsOf(const NetpbmRows& rows) {
    return static_cast<std::int32_t>(std::max<std::size_t>(1, kBlockBytes / rows.rowBytes));
}

std::string cutShortWhileRead(const InputStream& input) {
    return input.name() + ": the file was cut short while it was read: it holds fewer pixels than its header says";
}

}  // namespace

// Blocks of rows from `first` on, read by a thread of its own into a ring
// of slots; block b goes to slot b % kSlots once the caller has moved past
// block b - kSlots. A block that cannot be read carries the reason and
// ends the reading.
class RowReadAhead {
  public:
    RowReadAhead(NetpbmRows& rows, std::int32_t first, bool blueFirst)
        : rows_(rows),
          blockRows_(blockRowsOf(rows)),
          blocks_((rows.height + blockRows_ - 1) / blockRows_),
          blueFirst_(blueFirst),
          first_(first),
          asked_(first),
          inUse_(first),
          ready_(first) {
        const std::size_t slotBytes = rows.rowBytes * static_cast<std::size_t>(blockRows_);
        for (auto& slot : slots_) slot.resize(slotBytes);
        if (blueFirst_) raw_.resize(slotBytes);
        thread_ = std::thread([this] { readBlocks(); });
    }

    ~RowReadAhead() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        moved_.notify_all();
        thread_.join();
    }

    RowReadAhead(const RowReadAhead&) = delete;
    RowReadAhead& operator=(const RowReadAhead&) = delete;

    // Whether rows of `block` in this order come from here: the blocks
    // from the one last asked for on.
    bool serves(std::int32_t block, bool blueFirst) const { return blueFirst == blueFirst_ && block >= asked_; }

    // Row y of a block it serves, once it is read; null with `error` set
    // when it cannot be.
    const std::uint8_t* row(std::int32_t y, std::string& error) {
        const std::int32_t block = y / blockRows_;
        asked_ = block;
        std::unique_lock<std::mutex> lock(mutex_);
        if (block > inUse_) {
            inUse_ = block;
            if (inUse_ >= resumeAt_) moved_.notify_one();
        }
        readDone_.wait(lock, [&] { return ready_ > block || failedAt_ <= block; });
        if (failedAt_ <= block) {
            error = failure_;
            return nullptr;
        }
        const std::size_t within = static_cast<std::size_t>(y - block * blockRows_);
        return slots_[static_cast<std::size_t>(block % kSlots)].data() + rows_.rowBytes * within;
    }

  private:
    void readBlocks() {
        for (std::int32_t block = first_; block < blocks_; ++block) {
            {
                std::unique_lock<std::mutex> lock(mutex_);
                if (!stop_ && block - inUse_ >= kSlots) {
                    resumeAt_ = block - kSlots / 2;
                    moved_.wait(lock, [&] { return stop_ || inUse_ >= resumeAt_; });
                    resumeAt_ = INT32_MAX;
                }
                if (stop_) return;
            }
            const std::int32_t y = block * blockRows_;
            const std::int32_t count = std::min(blockRows_, rows_.height - y);
            const std::size_t bytes = rows_.rowBytes * static_cast<std::size_t>(count);
            std::uint8_t* const slot = slots_[static_cast<std::size_t>(block % kSlots)].data();
            std::uint8_t* const into = blueFirst_ ? raw_.data() : slot;
            std::string failure;
            try {
                const std::uint64_t at = rows_.start + rows_.rowBytes * static_cast<std::uint64_t>(y);
                if (rows_.input->readAt(at, into, bytes) != bytes) failure = cutShortWhileRead(*rows_.input);
            } catch (const Failure& f) {
                failure = f.what();
            }
            if (failure.empty() && blueFirst_) {
                const auto width = static_cast<std::size_t>(rows_.width);
                for (std::int32_t r = 0; r < count; ++r) {
                    const std::size_t offset = rows_.rowBytes * static_cast<std::size_t>(r);
                    reverseTriples(into + offset, slot + offset, width);
                }
            }
            const bool failed = !failure.empty();
            {
                std::lock_guard<std::mutex> lock(mutex_);
                if (failed) {
                    failedAt_ = block;
                    failure_ = std::move(failure);
                } else {
                    ready_ = block + 1;
                }
            }
            readDone_.notify_all();
            if (failed) return;
        }
    }

    NetpbmRows& rows_;
    const std::int32_t blockRows_;
    const std::int32_t blocks_;
    const bool blueFirst_;
    const std::int32_t first_;
    std::vector<std::uint8_t> slots_[kSlots];
    std::vector<std::uint8_t> raw_;  // a block as read, before its bytes are turned round
    std::int32_t asked_;             // the caller's own copy of inUse_

    std::mutex mutex_;
    std::condition_variable moved_;     // the caller reached resumeAt_, or stop
    std::condition_variable readDone_;  // a block was read, or failed
    std::int32_t inUse_;                // the caller's block: blocks before it are free
    std::int32_t ready_;                // blocks before it are read
    std::int32_t resumeAt_ = INT32_MAX;  // the reader waits for the caller to reach this block
    std::int32_t failedAt_ = INT32_MAX;
    std::string failure_;
    bool stop_ = false;
    std::thread thread_;  // last: started once everything above is set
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
    rows->input = std::move(input);
    return rows;
}

const std::uint8_t* netpbmRow(NetpbmRows& rows, std::int32_t y, bool blueFirst) {
    if (y < 0 || y >= rows.height) return nullptr;
    // A row behind the reading, or wanted in the other order, starts the
    // reading anew from its block.
    const std::int32_t block = y / blockRowsOf(rows);
    if (!rows.ahead || !rows.ahead->serves(block, blueFirst)) {
        rows.ahead.reset();  // its thread ends before another starts
        rows.ahead = std::make_unique<RowReadAhead>(rows, block, blueFirst);
    }
    return rows.ahead->row(y, rows.error);
}

}  // namespace ilbmtool
