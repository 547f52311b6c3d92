// Files the format's 32-bit offsets cannot reach: what the tool checks
// before handing a file to the module, and what it says when an edit
// failed because the file would have passed 2 GiB.
#pragma once
#include <cstdint>
#include <string>

#include "tool/module/ilbm_host.h"

namespace ilbmtool {

// 2^31 - 1: the last byte a signed 32-bit position reaches.
inline constexpr std::int64_t kLargestFile = INT32_MAX;

// True when `path` is a file of 2 GiB or more.
bool tooLargeForOffsets(const std::string& path);

// Words for a save into the multi-page file `copy` (as it stands after the
// failed save, which left it as it was) that the module answered with
// "cannot create or write the file": the file would have passed 2 GiB, or
// a write failed. `shown` is the file's name for the person.
std::string saveWriteFailure(const std::string& shown, const std::string& copy, const SaveImage& image,
                             const SaveTarget& target);

}  // namespace ilbmtool
