// Bytes of a whole image or input file: held in a vector, or in a mapping.
// Large blocks are mapped: an input file read-only straight from the page
// cache (no copy into fresh memory), a new block as anonymous memory that
// the system may back with large pages (far fewer faults than 4 KiB pages).
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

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
    // The whole file, mapped read-only when the system allows it (a regular
    // file that is not empty), otherwise nothing.
    static std::optional<ByteBlock> mapFile(const std::string& path);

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
