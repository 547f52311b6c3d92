#include "ilbm/read/colours/sham_chunk.h"

#include "core/result_codes.h"
#include "ilbm/chunk_ids.h"

namespace ilbm {

namespace {
constexpr std::int32_t kShamColours = 16;
constexpr std::int32_t kShamTableBytes = 2 * kShamColours;
}  // namespace

std::int32_t readShamChunk(const std::uint8_t* bytes, std::int32_t length, std::int32_t height, bool interlaced,
                           LineChanges& out) {
    out = {nullptr, 0, 0};
    if (length < 2) return FLT_ERR_BAD_FORMAT;
    if (loadBe16(bytes) != 0) return FLT_SUCCESS;
    const std::int32_t tables = (length - 2) / kShamTableBytes;
    const std::int32_t step = interlaced && tables < height ? 2 : 1;
    return changesFromLineTables(bytes + 2, tables, kShamColours, step, height, out);
}

}  // namespace ilbm
