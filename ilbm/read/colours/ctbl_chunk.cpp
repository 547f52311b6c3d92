#include "ilbm/read/colours/ctbl_chunk.h"

#include "core/result_codes.h"

namespace ilbm {

std::int32_t readCtblChunk(const std::uint8_t* bytes, std::int32_t length, std::int32_t height, LineChanges& out) {
    out = {nullptr, 0, 0};
    const std::int64_t wide = 2 * 32 * static_cast<std::int64_t>(height);
    const std::int32_t perLine = height > 0 && length >= wide ? 32 : 16;
    return changesFromLineTables(bytes, length / (2 * perLine), perLine, 1, height, out);
}

}  // namespace ilbm
