#include "ilbm/read/colours/pchg_huffman.h"

#include "core/result_codes.h"
#include "ilbm/chunk_ids.h"

namespace ilbm {

namespace {
std::int32_t treeWord(const std::uint8_t* tree, std::int32_t index) {
    return static_cast<std::int16_t>(loadBe16(tree + 2 * index));
}
}  // namespace

std::int32_t expandPchgHuffman(const std::uint8_t* tree, std::int32_t treeWords, const std::uint8_t* source,
                               std::int32_t sourceBytes, std::uint8_t* dest, std::uint32_t size) {
    if (treeWords <= 0) return size == 0 ? FLT_SUCCESS : FLT_ERR_BAD_FORMAT;
    const std::int32_t root = treeWords - 1;
    std::int32_t node = root;
    std::uint32_t done = 0;
    for (std::int32_t at = 0; at < sourceBytes && done < size; ++at) {
        const unsigned byte = source[at];
        for (unsigned bit = 0x80; bit != 0 && done < size; bit >>= 1) {
            if ((byte & bit) != 0) {
                const std::int32_t word = treeWord(tree, node);
                if (word >= 0) {
                    dest[done++] = static_cast<std::uint8_t>(word);
                    node = root;
                    continue;
                }
                node += word / 2;
                if (node < 0) return FLT_ERR_BAD_FORMAT;
            } else {
                if (--node < 0) return FLT_ERR_BAD_FORMAT;
                const std::int32_t word = treeWord(tree, node);
                if (word > 0 && (word & 0x100) != 0) {
                    dest[done++] = static_cast<std::uint8_t>(word);
                    node = root;
                }
            }
        }
    }
    return done == size ? FLT_SUCCESS : FLT_ERR_BAD_FORMAT;
}

}  // namespace ilbm
