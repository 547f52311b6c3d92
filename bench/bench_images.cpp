#include "bench/bench_images.h"

#include <map>
#include <vector>

#include "tests/support/deep_builder.h"

namespace ilbmbench {

namespace {

using ilbmtest::Image;
using ilbmtest::Rgb;

std::uint8_t smooth(std::uint32_t x, std::uint32_t y, std::uint32_t salt, Noise& noise) {
    const std::uint32_t base = (x * (3 + salt) + y * (5 - salt)) / 32 + ((x / 256 + y / 512 + salt) & 1) * 64;
    const std::uint32_t grain = (noise.next() & 7) == 0 ? noise.next() & 3 : 0;
    return static_cast<std::uint8_t>(base + grain);
}

Image rgb24() {
    Image img = ilbmtest::image(kBigSide, kBigSide, 24);
    img.compression = 1;
    Noise noise{0x9E3779B97F4A7C15ull};
    for (std::uint32_t y = 0; y < kBigSide; ++y) {
        for (std::uint32_t x = 0; x < kBigSide; ++x) {
            const std::uint32_t r = smooth(x, y, 0, noise), g = smooth(x, y, 1, noise), b = smooth(x, y, 2, noise);
            img.pixels[y * kBigSide + x] = r | g << 8 | b << 16;
        }
    }
    return img;
}

std::vector<Rgb> palette(std::size_t count) {
    std::vector<Rgb> colors(count);
    for (std::size_t i = 0; i < count; ++i) {
        colors[i] = {static_cast<std::uint8_t>(i * 37), static_cast<std::uint8_t>(i * 91),
                     static_cast<std::uint8_t>(255 - i * 13)};
    }
    return colors;
}

Image ham8() {
    Image img = ilbmtest::image(kBigSide, kBigSide, 8);
    img.compression = 1;
    img.mode = 0x800;
    img.colors = palette(64);
    Noise noise{0xD1B54A32D192ED03ull};
    for (std::uint32_t y = 0; y < kBigSide; ++y) {
        for (std::uint32_t x = 0; x < kBigSide; ++x) {
            // A base colour now and then, otherwise a component modified
            // along a gradient: long stretches of the same control.
            const std::uint32_t control = x % 64 == 0 ? 0 : 1 + (x / 8 + y / 16) % 3;
            const std::uint32_t data = control == 0 ? (x / 64 + y / 64) % 64 : smooth(x, y, control - 1, noise) >> 2;
            img.pixels[y * kBigSide + x] = control << 6 | data;
        }
    }
    return img;
}

Image indexed8() {
    Image img = ilbmtest::image(kBigSide, kBigSide, 8);
    img.compression = 1;
    img.colors = palette(256);
    Noise noise{0x2545F4914F6CDD1Dull};
    for (std::uint32_t y = 0; y < kBigSide; ++y) {
        for (std::uint32_t x = 0; x < kBigSide; ++x) img.pixels[y * kBigSide + x] = smooth(x, y, 1, noise);
    }
    return img;
}

// Packed the way writers pack: each plane row on its own, so that no
// packet crosses from one plane row into the next (decoders that work
// plane row by plane row need this).
ilbmtest::Bytes fileOf(const Image& img) {
    using ilbmtest::Bytes;
    const std::size_t planeBytes = (img.width + 15) / 16 * 2;
    Bytes body;
    for (std::uint32_t y = 0; y < img.height; ++y) {
        const std::vector<std::uint32_t> values(img.pixels.begin() + static_cast<std::ptrdiff_t>(y * img.width),
                                                img.pixels.begin() + static_cast<std::ptrdiff_t>((y + 1) * img.width));
        const Bytes row = ilbmtest::planarRow(values, img.planes);
        for (std::size_t at = 0; at < row.size(); at += planeBytes) {
            ilbmtest::append(body, ilbmtest::packRuns(Bytes(row.begin() + static_cast<std::ptrdiff_t>(at),
                                                            row.begin() + static_cast<std::ptrdiff_t>(at + planeBytes))));
        }
    }
    std::vector<Bytes> chunks{ilbmtest::bmhd(img.width, img.height, img.planes, 0, img.compression)};
    if (img.colors) chunks.push_back(ilbmtest::cmap(*img.colors));
    if (img.mode) chunks.push_back(ilbmtest::camg(*img.mode));
    chunks.push_back(ilbmtest::chunk("BODY", body));
    return ilbmtest::form("ILBM", chunks);
}

// Rgb24's pixels, chunky: red, green, blue bytes, each row packed by
// itself.
ilbmtest::Bytes deepFileOf(const Image& img) {
    ilbmtest::DeepImage deep;
    deep.width = img.width;
    deep.height = img.height;
    deep.compression = 1;
    deep.elements = {{ilbmtest::DEEP_R, 8}, {ilbmtest::DEEP_G, 8}, {ilbmtest::DEEP_B, 8}};
    deep.pixels.reserve(img.pixels.size() * 3);
    for (std::uint32_t p : img.pixels) {
        deep.pixels.push_back(static_cast<std::uint8_t>(p));
        deep.pixels.push_back(static_cast<std::uint8_t>(p >> 8));
        deep.pixels.push_back(static_cast<std::uint8_t>(p >> 16));
    }
    return deep.file();
}

}  // namespace

const char* fileNameOf(BigImage kind) {
    switch (kind) {
        case BigImage::Deep24: return "deep24-byterun1.iff";
        case BigImage::Rgb24: return "rgb24-byterun1.iff";
        case BigImage::Ham8: return "ham8-byterun1.iff";
        default: return "indexed8-cmap-byterun1.iff";
    }
}

const Image& bigImage(BigImage kind) {
    static std::map<BigImage, Image> images;
    auto it = images.find(kind);
    if (it == images.end())
        it = images
                 .emplace(kind, kind == BigImage::Rgb24 || kind == BigImage::Deep24 ? rgb24()
                                : kind == BigImage::Ham8                             ? ham8()
                                                                                     : indexed8())
                 .first;
    return it->second;
}

const ilbmtest::Bytes& bigImageFile(BigImage kind) {
    static std::map<BigImage, ilbmtest::Bytes> files;
    auto it = files.find(kind);
    if (it == files.end())
        it = files.emplace(kind, kind == BigImage::Deep24 ? deepFileOf(bigImage(kind)) : fileOf(bigImage(kind))).first;
    return it->second;
}

const std::string& bigImagePath(BigImage kind) {
    static std::map<BigImage, std::string> paths;
    auto it = paths.find(kind);
    if (it == paths.end()) it = paths.emplace(kind, ilbmtest::writeTemp(bigImageFile(kind), fileNameOf(kind))).first;
    return it->second;
}

}  // namespace ilbmbench
