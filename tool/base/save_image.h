// An image planned for a save: what the colour stages make of a picture
// and the module bridge hands to fltSave, row by row.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "tool/base/byte_block.h"
#include "tool/base/picture.h"

namespace ilbmtool {

struct SaveImage;

// What a saved file says beyond its pixels, through the save extension's record.
struct SaveDetails {
    bool hasCamg = false;
    std::uint32_t camg = 0;             // HAM (0x800): the palette's first 2^(depth - 2) are the base
    std::int32_t transparentColour = -1;  // masking 2 with this colour of the palette
    std::vector<std::uint8_t> alpha;    // masking 1: one byte a pixel, 0 transparent
    std::uint32_t xAspect = 0, yAspect = 0;  // 0: square pixels
    struct Chunk {
        std::uint32_t id;
        std::vector<std::uint8_t> data;
    };
    std::vector<Chunk> chunks;          // written after the colour map
    std::uint32_t animFrame = 0;        // FLT_ANIM_FIRST or FLT_ANIM_APPEND: a frame of a FORM ANIM
    std::uint32_t frameJiffies = 0;     // its time, 1/60 s
    // When set, the frames after this one, appended in the same save:
    // frame `number` (2 on, of this image's shape), its time into
    // `jiffies`; null when there are no more. The image lives until the
    // next call.
    std::function<const SaveImage*(std::uint32_t number, std::uint32_t& jiffies)> nextFrame;
};

// An image ready for fltSave: `depth` 1 to 8 with 2^depth palette entries
// and one index per pixel, or 24 with red, green, blue bytes per pixel.
struct SaveImage {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t depth = 0;
    std::vector<Rgb8> palette;
    ByteBlock pixels;
    // When not empty (256 entries), the palette index of each pixel value:
    // pixels then hold their colours in the order they were met, which
    // spares a pass over all pixels to renumber them for the palette order.
    std::vector<std::uint8_t> paletteIndexOf;
    // When set: row y as a host's row holds it, made as the save asks for
    // it, in place of pixels (then empty): at depth 24 blue, green, red
    // bytes, below the palette indices `depth` bits each, most significant
    // first, the bits after the last pixel 0 (packIndexRow). Null when the
    // row cannot be had, which stops the save.
    std::function<const std::uint8_t*(std::int32_t y)> hostRowOf;
    SaveDetails details;
};

// A row of red, green, blue triples as blue, green, red.
void reverseTriples(const std::uint8_t* rgb, std::uint8_t* out, std::size_t width);

// The bytes of a host row's pixels at `depth` bits (1 to 8, or 24).
std::size_t hostPixelBytes(std::size_t width, std::int32_t depth);
// A row of one index per pixel as a host's row of `depth` (1 to 8) bits
// holds it, each through `indexOf` when not null; writes
// hostPixelBytes(width, depth) bytes.
void packIndexRow(const std::uint8_t* indices, std::size_t width, std::int32_t depth, const std::uint8_t* indexOf,
                  std::uint8_t* out);

}  // namespace ilbmtool
