// The heap blocks a shard of the stand-in kernel has handed out: an open
// addressed table of addresses, so that taking a block and giving it back,
// which every row of a load or save does, allocates nothing once the table
// has grown to the number of blocks held at a time.
#pragma once
#include <cstddef>
#include <vector>

struct BlockSet {
    std::vector<void*> slots;  // 1 << bits of them, null where free
    int bits = 0;
    std::size_t count = 0;
};

void insertBlock(BlockSet& set, void* block);
// False when the block is not in the set.
bool eraseBlock(BlockSet& set, void* block);
