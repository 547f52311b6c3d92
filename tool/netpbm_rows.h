// The rows of an 8-bit RGB netpbm file read from the file as a save asks
// for them, a few at a time into one reused buffer, instead of the whole
// image read into memory first: a 24-bit save needs no pass over all
// pixels, and reading the whole input cost more than the save itself (the
// system clears every fresh page it hands out). The file is read, never
// mapped: one cut short meanwhile stops the save with a message.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tool/input_stream.h"

namespace ilbmtool {

struct NetpbmRows {
    std::unique_ptr<InputStream> input;
    std::uint64_t start = 0;  // file offset of the first sample
    std::int32_t width = 0, height = 0;
    std::size_t rowBytes = 0;
    std::vector<std::uint8_t> held;  // rows heldFirst to heldFirst + heldRows - 1
    std::int32_t heldFirst = 0, heldRows = 0;
    std::string error;  // why a row could not be given
};

// Null when the file is no netpbm image of 8-bit red, green, blue samples,
// which the tool then reads whole. Throws Failure for a netpbm file that
// cannot be read, with the words decodeNetpbm would use.
std::unique_ptr<NetpbmRows> openNetpbmRows(const std::string& path);

// Row y's red, green, blue bytes; null when they cannot be read, `error`
// then saying why.
const std::uint8_t* netpbmRow(NetpbmRows& rows, std::int32_t y);

}  // namespace ilbmtool
