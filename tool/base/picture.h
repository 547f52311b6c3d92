// A whole image held by the tool: a decoded PNG/PAM/PPM, a generated sample,
// or an ILBM page loaded to be saved again.
#pragma once
#include <cstdint>
#include <vector>

#include "tool/base/byte_block.h"

namespace ilbmtool {

struct Rgb8 {
    std::uint8_t r = 0, g = 0, b = 0;
    bool operator==(const Rgb8&) const = default;
};

enum class PictureKind {
    Indexed,  // one palette index per pixel
    Rgb,      // red, green, blue bytes per pixel
};

struct Picture {
    std::int32_t width = 0;
    std::int32_t height = 0;
    PictureKind kind = PictureKind::Rgb;
    std::vector<Rgb8> palette;          // Indexed only
    ByteBlock pixels;                   // width * height indices, or 3 * width * height bytes
    std::vector<std::uint8_t> alpha;    // width * height, 0 transparent; empty when opaque
};

inline Rgb8 pixelColour(const Picture& picture, std::size_t index) {
    if (picture.kind == PictureKind::Indexed) {
        const std::uint8_t i = picture.pixels[index];
        return i < picture.palette.size() ? picture.palette[i] : Rgb8{};
    }
    const std::uint8_t* p = &picture.pixels[3 * index];
    return {p[0], p[1], p[2]};
}

// Every pixel's colour as red, green, blue bytes into `out` (3 a pixel).
inline void writeRgbBytes(const Picture& picture, std::uint8_t* out) {
    const std::size_t n = static_cast<std::size_t>(picture.width) * static_cast<std::size_t>(picture.height);
    for (std::size_t i = 0; i < n; ++i) {
        const Rgb8 c = pixelColour(picture, i);
        out[3 * i] = c.r;
        out[3 * i + 1] = c.g;
        out[3 * i + 2] = c.b;
    }
}

}  // namespace ilbmtool
