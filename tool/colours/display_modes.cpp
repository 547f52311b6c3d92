#include "tool/colours/display_modes.h"

#include <algorithm>
#include <limits>
#include <set>

#include "tool/base/failure.h"
#include "tool/colours/ham_encode.h"

namespace ilbmtool {

namespace {

constexpr std::uint32_t kCamgHam = 0x800;
constexpr std::uint32_t kCamgHalfBrite = 0x80;

std::uint32_t key(const Rgb8& c) { return static_cast<std::uint32_t>(c.r) << 16 | c.g << 8 | c.b; }
Rgb8 half(const Rgb8& c) {
    return {static_cast<std::uint8_t>(c.r >> 1), static_cast<std::uint8_t>(c.g >> 1), static_cast<std::uint8_t>(c.b >> 1)};
}
// The half a 4-bit display makes of a colour stored as 4-bit levels (0x77
// is 7, whose half 3 is stored 0x33): how maps drawn for it store halves.
std::uint8_t nibbleHalf(std::uint8_t v) { return static_cast<std::uint8_t>(((v >> 4) >> 1) * 17); }
bool isHalfOf(const Rgb8& low, const Rgb8& high) {
    if (low == half(high)) return true;
    const bool levels = high.r % 17 == 0 && high.g % 17 == 0 && high.b % 17 == 0;
    return levels && low == Rgb8{nibbleHalf(high.r), nibbleHalf(high.g), nibbleHalf(high.b)};
}
std::uint32_t distance(const Rgb8& a, const Rgb8& b) {
    const int dr = a.r - b.r, dg = a.g - b.g, db = a.b - b.b;
    return static_cast<std::uint32_t>(dr * dr + dg * dg + db * db);
}

std::vector<std::uint8_t> rgbOf(const Picture& picture) {
    std::vector<std::uint8_t> rgb(3 * static_cast<std::size_t>(picture.width) * static_cast<std::size_t>(picture.height));
    writeRgbBytes(picture, rgb.data());
    return rgb;
}

SaveImage hamSave(const Picture& picture, std::int32_t planes) {
    const std::vector<std::uint8_t> rgb = rgbOf(picture);
    HamImage ham = encodeHam(rgb.data(), picture.width, picture.height, planes, HamSearch::Beam);
    SaveImage image;
    image.width = picture.width;
    image.height = picture.height;
    image.depth = planes;
    image.palette = ham.base;
    image.palette.resize(std::size_t{1} << planes);
    image.pixels = ByteBlock::zeroed(ham.codes.size());
    std::copy(ham.codes.begin(), ham.codes.end(), image.pixels.data());
    image.details.hasCamg = true;
    image.details.camg = kCamgHam;
    return image;
}

// The 64 colours: the 32 and their halves.
std::vector<Rgb8> withHalves(std::vector<Rgb8> base) {
    base.resize(32);
    for (std::size_t i = 0; i < 32; ++i) base.push_back(half(base[i]));
    return base;
}

std::size_t nearest(const std::vector<Rgb8>& colours, const Rgb8& c) {
    std::size_t best = 0;
    std::uint32_t bestDistance = std::numeric_limits<std::uint32_t>::max();
    for (std::size_t i = 0; i < colours.size(); ++i) {
        const std::uint32_t d = distance(colours[i], c);
        if (d < bestDistance) {
            bestDistance = d;
            best = i;
        }
    }
    return best;
}

// 32 colours whose halves serve too: k-means where a pixel nearer a half
// pulls its base towards twice its colour, at a quarter of the weight (the
// half's error is a quarter of the base's).
std::vector<Rgb8> fitHalfBrite(const std::vector<std::uint8_t>& rgb) {
    const std::size_t pixels = rgb.size() / 3;
    std::vector<Rgb8> base = kMeansColours(rgb.data(), pixels, 32);
    const std::size_t step = std::max<std::size_t>(1, pixels / 65536);
    for (int iteration = 0; iteration < 8; ++iteration) {
        const std::vector<Rgb8> all = withHalves(base);
        std::vector<std::array<double, 4>> sums(32, {0, 0, 0, 0});
        for (std::size_t i = 0; i < pixels; i += step) {
            const Rgb8 c{rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]};
            const std::size_t at = nearest(all, c);
            const double weight = at < 32 ? 1.0 : 0.25, scale = at < 32 ? 1.0 : 2.0;
            auto& s = sums[at % 32];
            s[0] += weight * scale * c.r;
            s[1] += weight * scale * c.g;
            s[2] += weight * scale * c.b;
            s[3] += weight;
        }
        for (std::size_t k = 0; k < 32; ++k) {
            if (sums[k][3] == 0) continue;
            const auto component = [&](int i) {
                return static_cast<std::uint8_t>(std::clamp(sums[k][static_cast<std::size_t>(i)] / sums[k][3] + 0.5, 0.0, 255.0));
            };
            base[k] = {component(0), component(1), component(2)};
        }
    }
    return base;
}

SaveImage halfBriteSave(const Picture& picture, bool& quantised) {
    SaveImage image;
    image.width = picture.width;
    image.height = picture.height;
    image.depth = 6;
    image.details.hasCamg = true;
    image.details.camg = kCamgHalfBrite;
    const std::size_t n = static_cast<std::size_t>(picture.width) * static_cast<std::size_t>(picture.height);
    // A palette picture whose upper 32 colours are halves of the lower (an
    // Extra-Half-Brite page loaded again) keeps its indices and colours.
    if (picture.kind == PictureKind::Indexed && picture.palette.size() <= 64) {
        bool halves = true;
        for (std::size_t i = 32; i < picture.palette.size() && halves; ++i)
            halves = isHalfOf(picture.palette[i], picture.palette[i - 32]);
        if (halves) {
            image.palette = picture.palette;
            image.palette.resize(32);
            for (std::size_t i = 32; i < 64; ++i)
                image.palette.push_back(i < picture.palette.size() ? picture.palette[i] : half(picture.palette[i - 32]));
            image.pixels = ByteBlock::zeroed(n);
            std::copy(picture.pixels.data(), picture.pixels.data() + n, image.pixels.data());
            quantised = false;
            return image;
        }
    }
    // Exact when the picture's colours are 32 and halves of them.
    std::set<std::uint32_t> seen;
    std::vector<Rgb8> colours;
    for (std::size_t i = 0; i < n && colours.size() <= 64; ++i) {
        const Rgb8 c = pixelColour(picture, i);
        if (seen.insert(key(c)).second) colours.push_back(c);
    }
    std::vector<Rgb8> base = colours.size() <= 64 ? halfBriteBase(colours) : std::vector<Rgb8>{};
    quantised = base.empty();
    if (base.empty()) base = fitHalfBrite(rgbOf(picture));
    image.palette = withHalves(base);
    image.pixels = ByteBlock::zeroed(n);
    std::vector<std::pair<std::uint32_t, std::uint8_t>> known;  // colour key -> index, for repeats
    for (std::size_t i = 0; i < n; ++i) {
        const Rgb8 c = pixelColour(picture, i);
        const std::uint32_t k = key(c);
        const auto it = std::lower_bound(known.begin(), known.end(), std::pair{k, std::uint8_t{0}});
        if (it != known.end() && it->first == k) {
            image.pixels[i] = it->second;
            continue;
        }
        const auto index = static_cast<std::uint8_t>(nearest(image.palette, c));
        image.pixels[i] = index;
        if (known.size() < 4096) known.insert(it, {k, index});
    }
    return image;
}

}  // namespace

DisplayMode parseDisplayMode(const std::string& text) {
    if (text == "ham6") return DisplayMode::Ham6;
    if (text == "ham8") return DisplayMode::Ham8;
    if (text == "ehb") return DisplayMode::ExtraHalfBrite;
    usageError("--mode must be ham6, ham8 or ehb, not '" + text + "'");
}

std::vector<Rgb8> halfBriteBase(const std::vector<Rgb8>& colours) {
    std::set<std::uint32_t> present;
    for (const Rgb8& c : colours) present.insert(key(c));
    // A colour that is no half of another present colour must be a base.
    std::vector<Rgb8> base;
    std::set<std::uint32_t> halves;
    std::vector<Rgb8> rest;
    for (const Rgb8& c : colours) {
        bool isHalf = false;
        for (int bits = 0; bits < 8 && !isHalf; ++bits) {
            const Rgb8 twice{static_cast<std::uint8_t>(c.r * 2 + (bits & 1)), static_cast<std::uint8_t>(c.g * 2 + (bits >> 1 & 1)),
                             static_cast<std::uint8_t>(c.b * 2 + (bits >> 2 & 1))};
            isHalf = c.r < 128 && c.g < 128 && c.b < 128 && present.count(key(twice)) > 0;
        }
        if (isHalf) {
            rest.push_back(c);
        } else {
            base.push_back(c);
            halves.insert(key(half(c)));
        }
    }
    for (const Rgb8& c : rest) {
        if (halves.count(key(c)) > 0) continue;
        // Its doubles are themselves halves: take it as a base of its own.
        base.push_back(c);
        halves.insert(key(half(c)));
    }
    if (base.size() > 32) return {};
    base.resize(32);
    return base;
}

SaveImage planModeSave(const Picture& picture, DisplayMode mode, bool& quantised) {
    quantised = mode != DisplayMode::ExtraHalfBrite;
    if (mode == DisplayMode::Ham6) return hamSave(picture, 6);
    if (mode == DisplayMode::Ham8) return hamSave(picture, 8);
    return halfBriteSave(picture, quantised);
}

}  // namespace ilbmtool
