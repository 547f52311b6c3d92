// What every fuzz target shares: a scratch file per process, and the check
// that an input left no kernel block, handle or palette behind.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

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

// Writes the bytes to this process's scratch file and returns its path.
const std::string& writeScratch(const std::uint8_t* data, std::size_t size);

}  // namespace fuzzsupport
