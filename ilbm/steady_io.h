// Kernel calls of the steps that put a file right: a page's move, the move
// of a saved image over the one it replaces, the length fix-ups, the cut
// back to a former end. A kernel may fail a call now and then (a busy
// network share, a flaky disk); a step stopped by one such failure leaves
// a file that is neither the old one nor the new one unless the restoring
// step gets through, and that step meets the same kernel. So each of these
// calls is tried again, up to kSteadyTries times in a row, before the step
// gives up. Every try starts with a seek to where it must act, so it does
// not matter where a failed call left the position; a write that lands in
// part goes on from where the position says it stopped. Writes are judged
// by positions, never by krnWrite's answer (see checked_write.h).
#pragma once
#include <cstdint>

namespace ilbm {

inline constexpr std::int32_t kSteadyTries = 8;

// Seeks to `position`; true when the kernel answers exactly that.
bool seekSteadily(std::int32_t file, std::int32_t position);
// The file's size, or -1 when no try tells it.
std::int32_t fileEndSteadily(std::int32_t file);

// Reads `count` bytes at `position`. FLT_SUCCESS, FLT_ERR_FILE_SEEK, or
// FLT_ERR_FILE_READ when every try failed or the file ends before them.
std::int32_t readSteadily(std::int32_t file, std::int32_t position, void* buffer, std::int32_t count);
// Reads up to `count` bytes at `position`, fewer only where the file ends;
// `got` tells how many.
std::int32_t readUpToSteadily(std::int32_t file, std::int32_t position, void* buffer, std::int32_t count,
                              std::int32_t& got);

// Writes `count` bytes at `position` until all of them landed: FLT_SUCCESS,
// FLT_ERR_FILE_SEEK, or FLT_ERR_FILE_CREATE when tries stop landing bytes.
// `touched` turns true once a byte may have landed (the position moved, or
// could not be told).
std::int32_t writeSteadily(std::int32_t file, std::int32_t position, const void* data, std::int32_t count,
                           bool* touched = nullptr);

// Cuts the file at `position` (a write of 0 bytes there): FLT_SUCCESS once
// the file ends there.
std::int32_t cutSteadily(std::int32_t file, std::int32_t position);

}  // namespace ilbm
