// A handle's read buffer: one window of the file, kept true to the file
// across writes, so that the short reads and writes of a page move are
// served from memory instead of refilling the window for every piece.
#pragma once
#include <cstdint>

#include "kernel/open_files.h"

constexpr std::int32_t kReadBuffer = 256 * 1024;

// Whether the buffer holds the count bytes at the handle's position.
bool bufferHolds(const OpenFile& f, std::int32_t count);
// Moves the window so that it holds a read of count bytes (less than a
// buffer) at the handle's position, as far as the file has them. False
// when the platform fails.
bool refillFor(std::int32_t handle, OpenFile& f, std::int32_t count);
// Makes the window start at the given offset.
bool refillAt(std::int32_t handle, OpenFile& f, std::int64_t windowStart);

// What a write put at start, copied into the part of the window it covers.
void absorbWrite(OpenFile& f, std::int64_t start, const char* bytes, std::int32_t count);
// The file was cut at size: the window keeps only what lies before it.
void absorbCut(OpenFile& f, std::int64_t size);

// Puts the platform's position where the handle's is.
bool syncPosition(std::int32_t handle, OpenFile& f);
// One platform read at the handle's position: the count, 0 at the end, -1.
std::int32_t readAtPosition(std::int32_t handle, OpenFile& f, char* out, std::int32_t count);
