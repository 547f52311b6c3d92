// IFF ids as 32-bit words (the first character in the high byte), the
// group ids, and the byte-order helpers every reader and writer of chunks
// shares.
#pragma once
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace ilbm {

constexpr std::uint32_t chunkId(const char (&text)[5]) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(text[0])) << 24 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(text[1])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(text[2])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(text[3]));
}

inline constexpr std::uint32_t ID_FORM = chunkId("FORM");
inline constexpr std::uint32_t ID_CAT = chunkId("CAT ");
inline constexpr std::uint32_t ID_LIST = chunkId("LIST");
inline constexpr std::uint32_t ID_PROP = chunkId("PROP");

// Turns each whole 4-byte group of a chunk or member header between file
// order (big-endian) and native words, in place; a shorter tail is left as
// it is. Applied right after reading a header and right before writing one.
inline void swapHeaderWords(void* buffer, std::size_t bytes) {
    if constexpr (std::endian::native == std::endian::little) {
        auto* b = static_cast<unsigned char*>(buffer);
        for (std::size_t i = 0; i + 4 <= bytes; i += 4) {
            unsigned char t = b[i];
            b[i] = b[i + 3];
            b[i + 3] = t;
            t = b[i + 1];
            b[i + 1] = b[i + 2];
            b[i + 2] = t;
        }
    }
}

inline std::uint32_t loadBe32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
           static_cast<std::uint32_t>(p[2]) << 8 | p[3];
}
inline std::uint32_t loadBe16(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) << 8 | p[1];
}
inline void storeBe32(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v >> 24);
    p[1] = static_cast<std::uint8_t>(v >> 16);
    p[2] = static_cast<std::uint8_t>(v >> 8);
    p[3] = static_cast<std::uint8_t>(v);
}
inline void storeBe16(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v >> 8);
    p[1] = static_cast<std::uint8_t>(v);
}

}  // namespace ilbm
