#include "tool/colour_reduce.h"

#include <libimagequant.h>

#include <algorithm>
#include <memory>

#include "tool/failure.h"

namespace {

std::uint32_t key(Rgb8 c) { return std::uint32_t{c.r} << 16 | std::uint32_t{c.g} << 8 | c.b; }

std::int32_t bitsFor(std::size_t entries) {
    std::int32_t bits = 1;
    while ((std::size_t{1} << bits) < entries) ++bits;
    return bits;
}

// An open-addressed table from colour to index: at most 256 colours are
// ever kept, so it stays in the cache and nearly every lookup is one probe.
struct ColourIndex {
    static constexpr std::size_t kSlots = 4096;     // a power of 2, well above 256
    static constexpr std::uint32_t kEmpty = ~0u;  // no 24-bit colour has this key
    std::uint32_t keys[kSlots];
    std::uint8_t indices[kSlots];
    std::vector<Rgb8> colours;  // in the order they were met

    ColourIndex() { std::fill(std::begin(keys), std::end(keys), kEmpty); }

    static std::size_t slotOf(std::uint32_t k) { return (k * 0x9E3779B1u) >> 20 & (kSlots - 1); }

    // The colour's index, a new one when it is new; -1 past `limit` colours.
    std::int32_t find(std::uint32_t k, Rgb8 c, std::size_t limit) {
        std::size_t slot = slotOf(k);
        while (keys[slot] != kEmpty) {
            if (keys[slot] == k) return indices[slot];
            slot = (slot + 1) & (kSlots - 1);
        }
        if (colours.size() >= limit) return -1;
        keys[slot] = k;
        indices[slot] = static_cast<std::uint8_t>(colours.size());
        colours.push_back(c);
        return indices[slot];
    }
};

// The image with exactly its own colours, in ascending order (so grey
// levels come out as a ramp), when it has at most `limit` (256 or fewer) of
// them; empty pixels otherwise. `counted` is the distinct colours seen,
// `limit` + 1 when there were more.
SaveImage exactColours(const Picture& picture, std::size_t limit, std::size_t& counted) {
    SaveImage image{picture.width, picture.height, 0, {}, {}};
    const std::size_t n = static_cast<std::size_t>(picture.width) * static_cast<std::size_t>(picture.height);
    auto table = std::make_unique<ColourIndex>();
    image.pixels.resize(n);
    // Locals, not members: the byte stores below may alias anything, and
    // would make every pointer be read again.
    ColourIndex& t = *table;
    const std::uint32_t* const keys = t.keys;
    const std::uint8_t* const indices = t.indices;
    std::uint8_t* const out = image.pixels.data();
    const std::uint8_t* const rgb = picture.pixels.data();
    const bool indexed = picture.kind == PictureKind::Indexed;
    for (std::size_t i = 0; i < n; ++i) {
        const Rgb8 c = indexed ? pixelColour(picture, i) : Rgb8{rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]};
        const std::uint32_t k = key(c);
        const std::size_t slot = ColourIndex::slotOf(k);
        if (keys[slot] == k) {
            out[i] = indices[slot];
            continue;
        }
        const std::int32_t index = t.find(k, c, limit);
        if (index < 0) {
            counted = limit + 1;
            return {};
        }
        out[i] = static_cast<std::uint8_t>(index);
    }
    counted = table->colours.size();
    std::vector<std::uint8_t> order(table->colours.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<std::uint8_t>(i);
    std::sort(order.begin(), order.end(),
              [&](std::uint8_t a, std::uint8_t b) { return key(table->colours[a]) < key(table->colours[b]); });
    std::uint8_t rank[256] = {};
    for (std::size_t r = 0; r < order.size(); ++r) {
        rank[order[r]] = static_cast<std::uint8_t>(r);
        image.palette.push_back(table->colours[order[r]]);
    }
    for (auto& p : image.pixels) p = rank[p];
    return image;
}

SaveImage trueColour(Picture& picture) {
    SaveImage image{picture.width, picture.height, 24, {}, {}};
    if (picture.kind == PictureKind::Rgb) {
        image.pixels = std::move(picture.pixels);  // the picture is not used again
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

SaveImage planSave(Picture picture, std::int32_t requestedDepth, SavePlanNote& note) {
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
        SaveImage exact = exactColours(picture, limit, note.coloursBefore);
        if (!exact.pixels.empty()) {
            image = std::move(exact);
            image.depth = requestedDepth == 0 ? bitsFor(image.palette.size()) : requestedDepth;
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
