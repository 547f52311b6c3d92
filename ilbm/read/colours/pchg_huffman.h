#pragma once
#include <cstdint>

namespace ilbm {

// Expands `size` bytes into `dest` from the bit stream at `source`
// (`sourceBytes` bytes, most significant bit first) with the code tree of
// a compressed PCHG chunk: `treeWords` signed big-endian words at `tree`,
// the root the last. At a node, bit 1 takes the node's own word: a value of
// 0 or more is a leaf (its low byte), a negative one the distance in bytes
// back to the next node; bit 0 takes the word just below: a leaf when it is
// positive with 0x100 set, else the next node itself.
// FLT_SUCCESS, or FLT_ERR_BAD_FORMAT when the bits run out first or a step
// leaves the tree.
std::int32_t expandPchgHuffman(const std::uint8_t* tree, std::int32_t treeWords, const std::uint8_t* source,
                               std::int32_t sourceBytes, std::uint8_t* dest, std::uint32_t size);

}  // namespace ilbm
