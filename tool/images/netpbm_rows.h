// The rows of an 8-bit RGB netpbm file read from the file as a save asks
// for them, a block at a time, instead of the whole image read into memory
// first: reading the whole input cost more than the save itself (the
// system clears every fresh page it hands out, and here that costs far
// more than copying the file's bytes from the page cache again). The file
// is read, never mapped: one cut short meanwhile stops the save with a
// message.
//
// Blocks of rows are read and worked on by threads of their own, several
// blocks before the one in use, each block turned into what the caller
// wants of it (the rows in another byte order, their palette indices, the
// colours they hold): the module packs rows on the caller's thread and
// waits on each row it asks for. The threads are kept from one work to the
// next (the count's go on to make the save's rows). One starts; another when
// the caller has to wait for blocks again and again, so a save that the
// module's own work holds back keeps the other cores free (more threads
// there made it slower); work that nothing else waits on takes them all
// at once (allThreads). The threads do pure
// computation on the bytes they read; the caller takes the blocks in
// order, so what it gets never depends on how many threads there are or
// which was quicker.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tool/base/input_stream.h"

namespace ilbmtool {

class BlockPipeline;
class RowThreads;

// What the threads make of a block: `count` rows from row `y`, their red,
// green, blue bytes at `rgb` (with 4 bytes after them that may be read,
// whatever they hold), into `out` (`blockBytes` of it). `worker` (0 to
// workers - 1) tells which thread calls, for state of its own. Returns ""
// or why the block cannot be made, which stops the rows there.
struct BlockWork {
    std::size_t blockBytes = 0;
    std::size_t rowBytes = 0;  // for netpbmRow: the bytes a row takes in `out`
    bool allThreads = false;   // every thread from the start, for work that nothing else waits on
    std::function<std::string(std::int32_t worker, const std::uint8_t* rgb, std::int32_t y, std::int32_t count,
                              std::uint8_t* out)>
        make;
};

struct NetpbmRows {
    NetpbmRows();
    ~NetpbmRows();
    NetpbmRows(const NetpbmRows&) = delete;
    NetpbmRows& operator=(const NetpbmRows&) = delete;

    std::unique_ptr<InputStream> input;
    std::uint64_t start = 0;  // file offset of the first sample
    std::int32_t width = 0, height = 0;
    std::size_t rowBytes = 0;
    std::int32_t workers = 1;  // the threads that make the blocks
    std::string error;  // why a block could not be given

    BlockWork work;
    // Kept from one pipeline to the next: fresh memory costs more than the
    // work on it. Never cleared: the system's pages are first touched by
    // the worker that fills them, not on the caller's thread.
    struct Buffer {
        std::unique_ptr<std::uint8_t[]> bytes;
        std::size_t size = 0;
        std::uint8_t* reserve(std::size_t want);  // at least `want` bytes, kept ones or new
    };
    std::vector<Buffer> readBuffers, slots;
    std::unique_ptr<RowThreads> threads;  // none started yet; they idle while no pipeline has work for them
    // Last, so first to go: its threads use everything above.
    std::unique_ptr<BlockPipeline> ahead;  // started by the first block asked for
};

// Null when the file is no netpbm image of 8-bit red, green, blue samples,
// which the tool then reads whole. Throws Failure for a netpbm file that
// cannot be read, with the words decodeNetpbm would use.
std::unique_ptr<NetpbmRows> openNetpbmRows(const std::string& path);

// Rows in a block (the last block may have fewer), the blocks of the
// image, and the threads that work on them.
std::int32_t blockRowsOf(const NetpbmRows& rows);
std::int32_t blockCountOf(const NetpbmRows& rows);
std::int32_t workersOf(const NetpbmRows& rows);

// The most threads each image's rows take from now on, for callers that
// run several at once (otherwise the cores but one, at most 6).
// ILBMTOOL_READ_THREADS, when set, tells the number instead.
void shareNetpbmWorkers(std::int32_t most);

// From now on blocks are made by `work`; a pipeline of another work ends.
void setBlockWork(NetpbmRows& rows, BlockWork work);

// Block b as the work made it, valid until the next call; null when it
// cannot be had, `error` then saying why. Any order works; blocks in
// increasing order are made ahead, others start the making anew there.
const std::uint8_t* netpbmBlock(NetpbmRows& rows, std::int32_t block);

// Row y of the blocks made (work.rowBytes each), as netpbmBlock.
const std::uint8_t* netpbmRow(NetpbmRows& rows, std::int32_t y);

// Up to `count` rows from row y as the file holds them, into `into`,
// read on the caller's thread; false with `error` set when they cannot be.
bool readNetpbmRows(NetpbmRows& rows, std::int32_t y, std::int32_t count, std::uint8_t* into);

// Runs every task, each independent of the others, on the file's kept
// threads (the pipelines' threads, idle between works; as many as the
// file's rows take, the caller's one of them) and returns once all have
// run; a task's exception is thrown again here.
void runOnRowThreads(NetpbmRows& rows, std::vector<std::function<void()>>& tasks);

// The words for a file that is cut short while it is read.
std::string cutShortWhileRead(const InputStream& input);

}  // namespace ilbmtool
