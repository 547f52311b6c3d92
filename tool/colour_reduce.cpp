#include "tool/colour_reduce.h"

#include <libimagequant.h>

#include <algorithm>
#include <memory>
#include <unordered_map>

#include "tool/failure.h"

namespace {

std::uint32_t key(Rgb8 c) { return std::uint32_t{c.r} << 16 | std::uint32_t{c.g} << 8 | c.b; }

std::int32_t bitsFor(std::size_t entries) {
    std::int32_t bits = 1;
    while ((std::size_t{1} << bits) < entries) ++bits;
    return bits;
}

// The distinct colours, in ascending order (so grey levels come out as a
// ramp), or nothing when there are more than `limit`.
std::vector<Rgb8> distinctColours(const Picture& picture, std::size_t limit, std::size_t& counted) {
    std::unordered_map<std::uint32_t, Rgb8> seen;
    const std::size_t n = static_cast<std::size_t>(picture.width) * static_cast<std::size_t>(picture.height);
    for (std::size_t i = 0; i < n; ++i) {
        const Rgb8 c = pixelColour(picture, i);
        seen.emplace(key(c), c);
        if (seen.size() > limit) {
            counted = seen.size();
            return {};
        }
    }
    counted = seen.size();
    std::vector<Rgb8> colours;
    for (const auto& [k, c] : seen) colours.push_back(c);
    std::sort(colours.begin(), colours.end(), [](Rgb8 a, Rgb8 b) { return key(a) < key(b); });
    return colours;
}

SaveImage exactIndexed(const Picture& picture, const std::vector<Rgb8>& colours, std::int32_t depth) {
    SaveImage image{picture.width, picture.height, depth, colours, {}};
    std::unordered_map<std::uint32_t, std::uint8_t> index;
    for (std::size_t i = 0; i < colours.size(); ++i) index[key(colours[i])] = static_cast<std::uint8_t>(i);
    const std::size_t n = static_cast<std::size_t>(picture.width) * static_cast<std::size_t>(picture.height);
    image.pixels.resize(n);
    for (std::size_t i = 0; i < n; ++i) image.pixels[i] = index[key(pixelColour(picture, i))];
    return image;
}

SaveImage trueColour(const Picture& picture) {
    SaveImage image{picture.width, picture.height, 24, {}, {}};
    if (picture.kind == PictureKind::Rgb) {
        image.pixels = picture.pixels;
        return image;
    }
    const std::size_t n = static_cast<std::size_t>(picture.width) * static_cast<std::size_t>(picture.height);
    image.pixels.resize(3 * n);
    for (std::size_t i = 0; i < n; ++i) {
        const Rgb8 c = pixelColour(picture, i);
        image.pixels[3 * i] = c.r;
        image.pixels[3 * i + 1] = c.g;
        image.pixels[3 * i + 2] = c.b;
    }
    return image;
}

SaveImage quantise(const Picture& picture, std::int32_t depth) {
    const std::size_t n = static_cast<std::size_t>(picture.width) * static_cast<std::size_t>(picture.height);
    std::vector<std::uint8_t> rgba(4 * n);
    for (std::size_t i = 0; i < n; ++i) {
        const Rgb8 c = pixelColour(picture, i);
        rgba[4 * i] = c.r;
        rgba[4 * i + 1] = c.g;
        rgba[4 * i + 2] = c.b;
        rgba[4 * i + 3] = 255;
    }
    std::unique_ptr<liq_attr, void (*)(liq_attr*)> attr(liq_attr_create(), liq_attr_destroy);
    if (!attr || liq_set_max_colors(attr.get(), 1 << depth) != LIQ_OK) fail("the colour quantiser cannot be set up");
    std::unique_ptr<liq_image, void (*)(liq_image*)> input(
        liq_image_create_rgba(attr.get(), rgba.data(), picture.width, picture.height, 0), liq_image_destroy);
    if (!input) fail("the colour quantiser cannot take the image");
    liq_result* raw = nullptr;
    if (liq_image_quantize(input.get(), attr.get(), &raw) != LIQ_OK || raw == nullptr)
        fail("the colour quantiser failed on the image");
    std::unique_ptr<liq_result, void (*)(liq_result*)> result(raw, liq_result_destroy);
    liq_set_dithering_level(result.get(), 1.0f);
    SaveImage image{picture.width, picture.height, depth, {}, std::vector<std::uint8_t>(n)};
    if (liq_write_remapped_image(result.get(), input.get(), image.pixels.data(), n) != LIQ_OK)
        fail("the colour quantiser could not map the image");
    const liq_palette* palette = liq_get_palette(result.get());
    for (unsigned i = 0; i < palette->count; ++i)
        image.palette.push_back({palette->entries[i].r, palette->entries[i].g, palette->entries[i].b});
    return image;
}

}  // namespace

SaveImage planSave(const Picture& picture, std::int32_t requestedDepth, SavePlanNote& note) {
    SaveImage image;
    if (requestedDepth == 24) {
        image = trueColour(picture);
    } else if (picture.kind == PictureKind::Indexed &&
               (requestedDepth == 0 || (std::size_t{1} << requestedDepth) >= picture.palette.size())) {
        // A palette image keeps its indices and its palette.
        image = SaveImage{picture.width, picture.height,
                          requestedDepth == 0 ? bitsFor(picture.palette.size()) : requestedDepth, picture.palette,
                          picture.pixels};
    } else {
        const std::size_t limit = requestedDepth == 0 ? 256 : std::size_t{1} << requestedDepth;
        const std::vector<Rgb8> colours = distinctColours(picture, limit, note.coloursBefore);
        if (!colours.empty()) {
            image = exactIndexed(picture, colours, requestedDepth == 0 ? bitsFor(colours.size()) : requestedDepth);
        } else if (requestedDepth == 0) {
            image = trueColour(picture);
        } else {
            note.quantised = true;
            image = quantise(picture, requestedDepth);
        }
    }
    if (image.depth <= 8) image.palette.resize(std::size_t{1} << image.depth);  // the colour map has 2^depth entries
    return image;
}
