#include "tool/commands/samples.h"

#include <cmath>
#include <cstdlib>

namespace ilbmtool {

namespace {

Picture blank(std::int32_t width, std::int32_t height, PictureKind kind) {
    Picture p;
    p.width = width;
    p.height = height;
    p.kind = kind;
    p.pixels.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) *
                        (kind == PictureKind::Rgb ? 3u : 1u),
                    0);
    return p;
}

std::uint8_t clampByte(double v) { return static_cast<std::uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v + 0.5); }

// Concentric rings in 16 colours, a sunset palette.
Picture rings() {
    Picture p = blank(160, 120, PictureKind::Indexed);
    for (int i = 0; i < 16; ++i)
        p.palette.push_back({clampByte(255 - i * 6), clampByte(40 + i * 12), clampByte(90 + i * 10)});
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            const double d = std::hypot(x - 80.0, y - 60.0);
            p.pixels[static_cast<std::size_t>(y * p.width + x)] = static_cast<std::uint8_t>(static_cast<int>(d / 5) % 16);
        }
    return p;
}

// Left to right through all 256 grey levels, with a darker band.
Picture greyRamp() {
    Picture p = blank(256, 64, PictureKind::Rgb);
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            const auto level = static_cast<std::uint8_t>(y >= 24 && y < 40 ? 255 - x : x);
            std::uint8_t* px = &p.pixels[3 * static_cast<std::size_t>(y * p.width + x)];
            px[0] = px[1] = px[2] = level;
        }
    return p;
}

// A smooth field of colours: far more than a colour map holds.
Picture colourField() {
    Picture p = blank(240, 160, PictureKind::Rgb);
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            std::uint8_t* px = &p.pixels[3 * static_cast<std::size_t>(y * p.width + x)];
            px[0] = clampByte(x * 255.0 / 239);
            px[1] = clampByte(y * 255.0 / 159);
            px[2] = clampByte(128 + 127 * std::sin((x + y) / 20.0));
        }
    return p;
}

// Page n: n + 1 vertical bars on a background, in the page's own palette.
Picture page(int n) {
    Picture p = blank(96, 64, PictureKind::Indexed);
    static const Rgb8 backgrounds[3] = {{20, 30, 90}, {90, 20, 30}, {20, 90, 30}};
    p.palette = {backgrounds[n], {250, 250, 250}, {250, 200, 0}, {0, 200, 250}};
    const int bars = n + 1;
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            const int slot = x * (2 * bars + 1) / p.width;
            std::uint8_t value = 0;
            if (slot % 2 == 1 && y >= 8 && y < 56) value = static_cast<std::uint8_t>(1 + (slot / 2) % 3);
            p.pixels[static_cast<std::size_t>(y * p.width + x)] = value;
        }
    return p;
}

}  // namespace

std::vector<Sample> singleSamples() {
    return {
        {"colour-mapped", "16-colour rings", rings()},
        {"grey", "256 grey levels", greyRamp()},
        {"true-colour", "a smooth field of thousands of colours", colourField()},
    };
}

std::vector<Sample> pageSamples() {
    return {
        {"page-1", "one bar", page(0)},
        {"page-2", "two bars", page(1)},
        {"page-3", "three bars", page(2)},
    };
}

}  // namespace ilbmtool
