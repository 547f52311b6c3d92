#include "tool/base/byte_block.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstring>

namespace ilbmtool {

struct MappedRegion {
    void* start = MAP_FAILED;
    std::size_t length = 0;
    bool writable = false;

    MappedRegion() = default;
    MappedRegion(const MappedRegion&) = delete;
    MappedRegion& operator=(const MappedRegion&) = delete;
    ~MappedRegion() {
        if (start != MAP_FAILED) ::munmap(start, length);
    }
};

namespace {

// Below this a vector is as fast and a mapping not worth its system calls.
constexpr std::size_t kMapAbove = std::size_t{4} << 20;
constexpr std::size_t kLargePage = std::size_t{2} << 20;

// Anonymous memory of `size` bytes, 0 until written. Its whole large pages
// are offered to the system to back with large pages.
std::shared_ptr<MappedRegion> anonymousRegion(std::size_t size) {
    auto region = std::make_shared<MappedRegion>();
    region->start = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (region->start == MAP_FAILED) return nullptr;
    region->length = size;
    region->writable = true;
#ifdef MADV_HUGEPAGE
    const auto at = reinterpret_cast<std::uintptr_t>(region->start);
    const std::uintptr_t first = (at + kLargePage - 1) & ~(kLargePage - 1);
    const std::uintptr_t last = (at + size) & ~(kLargePage - 1);
    if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#endif
    return region;
}

}  // namespace

ByteBlock& ByteBlock::operator=(const ByteBlock& other) {
    if (this != &other) {
        std::vector<std::uint8_t> bytes(other.begin(), other.end());
        owned_ = std::move(bytes);
        region_.reset();
        mapped_ = nullptr;
        mappedSize_ = 0;
    }
    return *this;
}

ByteBlock ByteBlock::zeroed(std::size_t size) {
    ByteBlock block;
    if (size < kMapAbove) {
        block.owned_.assign(size, 0);
        return block;
    }
    block.region_ = anonymousRegion(size);
    if (!block.region_) {
        block.owned_.assign(size, 0);
        return block;
    }
    block.mapped_ = static_cast<std::uint8_t*>(block.region_->start);
    block.mappedSize_ = size;
    return block;
}

ByteBlock ByteBlock::slice(std::size_t offset, std::size_t size) const {
    ByteBlock part;
    if (region_) {
        part.region_ = region_;
        part.mapped_ = mapped_ + offset;
        part.mappedSize_ = size;
    } else {
        part.owned_.assign(owned_.begin() + static_cast<std::ptrdiff_t>(offset),
                           owned_.begin() + static_cast<std::ptrdiff_t>(offset + size));
    }
    return part;
}

std::uint8_t* ByteBlock::data() {
    if (region_ && !region_->writable) own();
    return region_ ? mapped_ : owned_.data();
}

void ByteBlock::own() {
    if (!region_) return;
    std::vector<std::uint8_t> bytes(mapped_, mapped_ + mappedSize_);
    owned_ = std::move(bytes);
    region_.reset();
    mapped_ = nullptr;
    mappedSize_ = 0;
}

void ByteBlock::resize(std::size_t size) {
    if (empty()) {
        *this = zeroed(size);
        return;
    }
    if (region_ && size <= mappedSize_ && region_->writable) {
        mappedSize_ = size;
        return;
    }
    own();
    owned_.resize(size);
}

void ByteBlock::assign(std::size_t size, std::uint8_t value) {
    if (value == 0) {
        *this = zeroed(size);
        return;
    }
    region_.reset();
    mapped_ = nullptr;
    mappedSize_ = 0;
    owned_.assign(size, value);
}

}  // namespace ilbmtool
