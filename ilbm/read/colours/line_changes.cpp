#include "ilbm/read/colours/line_changes.h"

#include "core/result_codes.h"
#include "host/kernel_services.h"
#include "ilbm/chunk_ids.h"

namespace ilbm {

void releaseLineChanges(LineChanges& changes) {
    if (changes.changes != nullptr) krnFree(changes.changes);
    changes.changes = nullptr;
    changes.count = 0;
}

std::int32_t changesFromLineTables(const std::uint8_t* words, std::int32_t tables, std::int32_t perLine,
                                   std::int32_t step, std::int32_t height, LineChanges& out) {
    out.changes = nullptr;
    out.count = 0;
    out.applies = 1;
    // Tables that would start below the last line change nothing shown.
    const std::int64_t shown = (static_cast<std::int64_t>(height) + step - 1) / step;
    const std::int32_t used = tables < shown ? tables : static_cast<std::int32_t>(shown);
    if (used <= 0) return FLT_SUCCESS;
    const std::uint64_t count = static_cast<std::uint64_t>(used) * static_cast<std::uint64_t>(perLine);
    const std::uint64_t bytes = count * sizeof(ColourChange);
    if (bytes > 0xFFFFFFFFu) return FLT_ERR_NO_MEMORY;
    out.changes = static_cast<ColourChange*>(krnAlloc(static_cast<std::uint32_t>(bytes)));
    if (out.changes == nullptr) return FLT_ERR_NO_MEMORY;
    ColourChange* change = out.changes;
    for (std::int32_t t = 0; t < used; ++t) {
        for (std::int32_t reg = 0; reg < perLine; ++reg, ++change) {
            change->line = t * step;
            change->reg = static_cast<std::uint8_t>(reg);
            expand12BitColour(loadBe16(words + 2 * (t * perLine + reg)), change->quad);
        }
    }
    out.count = static_cast<std::int32_t>(count);
    return FLT_SUCCESS;
}

}  // namespace ilbm
