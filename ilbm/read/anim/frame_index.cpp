#include "ilbm/read/anim/frame_index.h"

#include <cstring>

#include "core/result_codes.h"
#include "host/kernel_services.h"

namespace ilbm {

std::int32_t appendFrame(FrameIndex& index, const FrameEntry& entry) {
    if (index.count == index.capacity) {
        // Doubled, so that a walk of n frames copies fewer than 2n entries.
        const std::int64_t grown = index.capacity == 0 ? 64 : 2 * static_cast<std::int64_t>(index.capacity);
        const std::int64_t bytes = grown * static_cast<std::int64_t>(sizeof(FrameEntry));
        if (bytes > 0x7FFFFFFF) return FLT_ERR_NO_MEMORY;
        auto* entries = static_cast<FrameEntry*>(krnAlloc(static_cast<std::uint32_t>(bytes)));
        if (entries == nullptr) return FLT_ERR_NO_MEMORY;
        if (index.count > 0)
            std::memcpy(entries, index.entries, static_cast<std::size_t>(index.count) * sizeof(FrameEntry));
        if (index.entries != nullptr) krnFree(index.entries);
        index.entries = entries;
        index.capacity = static_cast<std::int32_t>(grown);
    }
    index.entries[index.count++] = entry;
    return FLT_SUCCESS;
}

void releaseFrameIndex(FrameIndex& index) {
    if (index.entries != nullptr) krnFree(index.entries);
    index = FrameIndex{};
}

}  // namespace ilbm
