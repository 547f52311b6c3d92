#pragma once
#include <cstdint>

// Moves the bytes from `from` to the end of the file so that they start at
// `to`, in place: growing opens a gap of undefined bytes at `from`,
// shrinking cuts the file at its new end. `from` must not lie beyond the
// end of the file. Returns FLT_SUCCESS or the code of the first read, seek
// or write that failed (FLT_ERR_FILE_CREATE for a write). A growing move that fails puts the file back as it was
// (as far as the kernel lets it). A shrinking move tries a failed piece once
// more; should that fail too it stops there and keeps the file's length, so
// no byte beyond that point is lost.
// *changed (when given) tells whether the file's bytes differ from before.
std::int32_t moveBytes(std::int32_t file, std::int32_t from, std::int32_t to, bool* changed = nullptr);
