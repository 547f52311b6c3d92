// Where the frames of an animation are and what each is built on, recorded
// by the walk that describes the page (frames 1 to k) and by each further
// page of the same call. A page's frames are found from here without a
// second walk, and its chain (the frame, the frame its delta changes, that
// frame's base and so on down to a whole BODY) is read off the entries.
#pragma once
#include <cstdint>

#include "iff/iff_walk.h"

namespace ilbm {

struct FrameEntry {
    std::int32_t start;      // the frame's FORM chunk
    std::int32_t next;       // just after it
    std::int32_t base;       // the frame its delta changes; 0 for a whole BODY (frame 1, method 0)
    std::int32_t code;       // FLT_SUCCESS, or why the frame cannot be decoded (its chunks damaged, cut short)
    std::int32_t chainNext;  // scratch of the chain being decoded: the frame built on this one
};

struct FrameIndex {
    FrameEntry* entries;  // entries[j - 1] is frame j; from krnAlloc
    std::int32_t count;
    std::int32_t capacity;
};

// Appends frame `count + 1`: FLT_ERR_NO_MEMORY when the index cannot grow
// (the index is then as it was).
std::int32_t appendFrame(FrameIndex& index, const FrameEntry& entry);
void releaseFrameIndex(FrameIndex& index);

inline FrameEntry& frameEntry(const FrameIndex& index, std::int32_t frame) { return index.entries[frame - 1]; }

// The FORM ILBM chunk of an entry, as the walk gave it.
inline IffChunk frameChunk(const FrameEntry& entry) {
    IffChunk chunk{};
    chunk.start = entry.start;
    chunk.data = entry.start + 8;
    chunk.next = entry.next;
    chunk.length = static_cast<std::uint32_t>(entry.next - entry.start - 8);
    return chunk;
}

}  // namespace ilbm
