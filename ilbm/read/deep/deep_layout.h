// FORM DEEP: the chunky true-colour picture's geometry and pixel layout,
// from DGBL, DPEL and (where present) DLOC.
#pragma once
#include <cstdint>

namespace ilbm {

// DGBL compressions.
enum DeepCompression : std::int32_t {
    DEEP_NONE = 0,
    DEEP_RUN_LENGTH = 1,  // ByteRun1, each row by itself
    DEEP_HUFFMAN = 2,
    DEEP_DYNAMIC_HUFFMAN = 3,
    DEEP_JPEG = 4,
    DEEP_TVDC = 5,  // nibble deltas through the 16-entry table of a TVDC chunk
};

inline constexpr std::int32_t DEEP_MAX_PIXEL_BYTES = 8;

struct DeepLayout {
    std::int32_t width;
    std::int32_t height;
    std::int32_t compression;
    std::int32_t elements;       // 3 (R, G, B) or 4 (with alpha), in the file's order
    std::int32_t elementBytes;   // 1 or 2
    std::int32_t pixelBytes;     // bytes of one pixel in the file
    std::int32_t bitsPerPixel;   // delivered: 24, 32, 48 or 64
    // Host pixel byte i is file pixel byte hostFromFile[i]: the pixel as an
    // ILBM of the same depth without CMAP delivers it (red in the lowest
    // planes, each component's high byte in its lowest 8).
    std::uint8_t hostFromFile[DEEP_MAX_PIXEL_BYTES];
};

// DGBL: display width and height, compression, aspect. FLT_ERR_BAD_FORMAT
// when shorter than its 8 bytes. The size may be replaced by a DLOC's.
std::int32_t parseDeepGlobals(const std::uint8_t* data, std::int32_t length, DeepLayout& layout);

// DLOC: the picture's own width and height (then its position, not used).
std::int32_t parseDeepLocation(const std::uint8_t* data, std::int32_t length, DeepLayout& layout);

// DPEL: an element count, then (type, bit depth) words per element. Red,
// green, blue and optionally alpha, each once, all of 8 or all of 16 bits,
// in any order; other counts, types or depths FLT_ERR_UNSUPPORTED, a list
// shorter than its count of 3 or 4 says FLT_ERR_BAD_FORMAT. The chunk's
// first 20 bytes are all that is read of it.
std::int32_t parseDeepElements(const std::uint8_t* data, std::int32_t length, DeepLayout& layout);

inline constexpr std::int32_t DPEL_READ_BYTES = 20;

// The compression, checked when the rows begin: one known here (Huffman
// and JPEG are FLT_ERR_UNSUPPORTED; TVDC only of 8-bit elements).
std::int32_t checkDeepLayout(const DeepLayout& layout);

}  // namespace ilbm
