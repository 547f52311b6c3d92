// The rows of an 8-bit RGB netpbm file read from the file as a save asks
// for them, a block at a time, instead of the whole image read into memory
// first: a 24-bit save needs no pass over all pixels, and reading the whole
// input cost more than the save itself (the system clears every fresh page
// it hands out). The file is read, never mapped: one cut short meanwhile
// stops the save with a message.
//
// Rows asked for in order are read ahead by a thread of their own, a few
// blocks before the one in use, so that the reading (and, for a save, the
// reordering of each pixel's bytes) goes on while the caller works on the
// rows it has: the module packs rows on the caller's thread and waits on
// each row it asks for.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tool/input_stream.h"

namespace ilbmtool {

class RowReadAhead;

struct NetpbmRows {
    NetpbmRows();
    ~NetpbmRows();
    NetpbmRows(const NetpbmRows&) = delete;
    NetpbmRows& operator=(const NetpbmRows&) = delete;

    std::unique_ptr<InputStream> input;
    std::uint64_t start = 0;  // file offset of the first sample
    std::int32_t width = 0, height = 0;
    std::size_t rowBytes = 0;
    std::string error;  // why a row could not be given
    std::unique_ptr<RowReadAhead> ahead;  // started by the first row asked for
};

// Null when the file is no netpbm image of 8-bit red, green, blue samples,
// which the tool then reads whole. Throws Failure for a netpbm file that
// cannot be read, with the words decodeNetpbm would use.
std::unique_ptr<NetpbmRows> openNetpbmRows(const std::string& path);

// Row y's red, green, blue bytes (with `blueFirst`, blue, green, red, as a
// host's 24-bit bitmap holds them), valid until the next call; null when
// they cannot be read, `error` then saying why. Any order of rows works;
// rows in increasing order are read ahead.
const std::uint8_t* netpbmRow(NetpbmRows& rows, std::int32_t y, bool blueFirst = false);

}  // namespace ilbmtool
