#include "kernel/block_set.h"

#include <cstdint>
#include <utility>

namespace {

constexpr int kFirstBits = 6;

// The high bits of a multiplicative hash; a multiplier other than the one
// that picks the shard, so the blocks of one shard still spread here.
std::size_t homeOf(const BlockSet& set, const void* block) {
    const auto address = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(block));
    return static_cast<std::size_t>((address >> 4) * 0xD6E8FEB86659FD93ull >> (64 - set.bits));
}

std::size_t nextSlot(const BlockSet& set, std::size_t at) { return (at + 1) & (set.slots.size() - 1); }

// The slot holding the block, or the free slot where its probe ends.
std::size_t probe(const BlockSet& set, const void* block) {
    std::size_t at = homeOf(set, block);
    while (set.slots[at] != nullptr && set.slots[at] != block) at = nextSlot(set, at);
    return at;
}

void place(BlockSet& set, void* block) { set.slots[probe(set, block)] = block; }

// Kept at most half full, so probes stay short.
void grow(BlockSet& set) {
    std::vector<void*> old = std::move(set.slots);
    set.bits = set.bits == 0 ? kFirstBits : set.bits + 1;
    set.slots.assign(std::size_t{1} << set.bits, nullptr);
    for (void* block : old) {
        if (block != nullptr) place(set, block);
    }
}

}  // namespace

void insertBlock(BlockSet& set, void* block) {
    if ((set.count + 1) * 2 > set.slots.size()) grow(set);
    place(set, block);
    ++set.count;
}

bool eraseBlock(BlockSet& set, void* block) {
    if (set.count == 0) return false;
    std::size_t hole = probe(set, block);
    if (set.slots[hole] == nullptr) return false;
    set.slots[hole] = nullptr;
    --set.count;
    // Linear probing without markers: a later block of the run whose home
    // does not lie cyclically in (hole, at] moves back into the hole.
    for (std::size_t at = nextSlot(set, hole); set.slots[at] != nullptr; at = nextSlot(set, at)) {
        const std::size_t home = homeOf(set, set.slots[at]);
        const bool homeInRange = hole < at ? (home > hole && home <= at) : (home > hole || home <= at);
        if (!homeInRange) {
            set.slots[hole] = set.slots[at];
            set.slots[at] = nullptr;
            hole = at;
        }
    }
    return true;
}
