// Bytes of a whole image: held in a vector, or, when large, in anonymous
// mapped memory that the system may back with large pages (far fewer faults
// than 4 KiB pages). Files are never mapped: a file cut short under a
// mapping ends the process with SIGBUS.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ilbmtool {

struct MappedRegion;  // a mapping of the system's, released with the last block using it

class ByteBlock {
  public:
    ByteBlock() = default;
    explicit ByteBlock(std::vector<std::uint8_t> bytes) : owned_(std::move(bytes)) {}
    // A copy always owns its bytes, so that writing to it changes no other block.
    ByteBlock(const ByteBlock& other) : owned_(other.begin(), other.end()) {}
    ByteBlock& operator=(const ByteBlock& other);
    ByteBlock(ByteBlock&&) noexcept = default;
    ByteBlock& operator=(ByteBlock&&) noexcept = default;
    ~ByteBlock() = default;

    // `size` bytes, all 0; large ones in anonymous mapped memory.
    static ByteBlock zeroed(std::size_t size);

    // `size` bytes from `offset` of this block: a mapped block shares its
    // mapping, an owned one is copied. Bounds are the caller's to check.
    ByteBlock slice(std::size_t offset, std::size_t size) const;

    // Reading never copies. Writing access to a read-only file mapping
    // first makes the bytes the block's own.
    const std::uint8_t* data() const { return region_ ? mapped_ : owned_.data(); }
    std::uint8_t* data();
    std::size_t size() const { return region_ ? mappedSize_ : owned_.size(); }
    bool empty() const { return size() == 0; }
    const std::uint8_t* begin() const { return data(); }
    const std::uint8_t* end() const { return data() + size(); }
    std::uint8_t* begin() { return data(); }
    std::uint8_t* end() { return data() + size(); }
    const std::uint8_t& operator[](std::size_t i) const { return data()[i]; }
    std::uint8_t& operator[](std::size_t i) { return data()[i]; }

    // Vector-like: the kept bytes stay, new ones are 0 (or `value`).
    void resize(std::size_t size);
    void assign(std::size_t size, std::uint8_t value);

  private:
    void own();

    std::vector<std::uint8_t> owned_;
    std::shared_ptr<MappedRegion> region_;
    std::uint8_t* mapped_ = nullptr;
    std::size_t mappedSize_ = 0;
};

}  // namespace ilbmtool
