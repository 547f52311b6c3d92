// FORM RGFX files for tests: an RGHD header of thirteen 32-bit words, an
// RCOL colour table, an RBOD of rows, and any chunks between.
#pragma once
#include <cstdint>
#include <vector>

#include "tests/support/ilbm_builder.h"

namespace ilbmtest {

struct RgfxImage {
    std::uint32_t width = 0, height = 0;
    std::uint32_t bitmapType = 1;   // 0 planar bytes, 1 chunky bytes, 2 RGB triples
    std::uint32_t depth = 8;        // 1 to 8 (chunky), 24 (triples)
    std::uint32_t pixelBits = 8;    // 8 (chunky), 24 (triples)
    std::uint32_t bytesPerLine = 0;  // 0: what the type defines (width, 3 * width)
    std::uint32_t compression = 0;  // 0 none, 1 XPK
    std::uint32_t xAspect = 1, yAspect = 1;
    bool withTable = true;          // an RCOL after the header
    std::uint32_t tableFlags = 0;   // RCOL's first word
    std::uint32_t transparent = 0;  // RCOL's second word
    std::vector<Rgb> colors;        // the table's triples (256 written; missing ones black)
    Bytes pixels;                   // rows of bytesPerLine bytes: indices, or red, green, blue
    std::vector<Bytes> extraChunks;  // between the table and the body

    std::uint32_t rowBytes() const;
    Bytes header() const;   // the RGHD's 52 bytes
    Bytes table() const;    // the RCOL's 8 + 768 bytes
    Bytes file() const;     // FORM RGFX: RGHD, RCOL, the extras, RBOD
};

}  // namespace ilbmtest
