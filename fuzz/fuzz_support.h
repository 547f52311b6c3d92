// What every fuzz target shares: a scratch file per process, and the check
// that an input left no kernel block, handle or palette behind.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "host/host_records.h"

namespace fuzzsupport {

// Counts of live kernel resources.
struct KernelCounts {
    std::int32_t blocks, handles, palettes;
};
KernelCounts kernelCounts();

// Aborts (so libFuzzer keeps the input) when a count differs from `before`.
void requireNoLeak(const KernelCounts& before, const char* where);

// Aborts with a message: an input broke an invariant of the module.
[[noreturn]] void fail(const char* what);

// fltInfo of one page on an open handle; true when it succeeded, and then
// the FileInfo has been checked to be sane (aborts otherwise). The page and
// delete targets check with it that every page of an edited file still reads.
bool describePage(std::int32_t file, std::uint32_t page, FileInfo& info);

// Writes the bytes to this process's scratch file and returns its path.
const std::string& writeScratch(const std::uint8_t* data, std::size_t size);

// The scratch file holding the bytes, through one kernel handle kept open
// for the whole run (positioned at 0): a fresh handle costs the kernel a
// new read buffer, which would dominate a target that only reads a little.
// Take kernel counts after calling it.
std::int32_t scratchHandle(const std::uint8_t* data, std::size_t size);

}  // namespace fuzzsupport
