#include "tool/colour_reduce.h"

#include <libimagequant.h>
#include <sys/mman.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>

#include "tool/failure.h"
#include "tool/index_order.h"

namespace ilbmtool {

namespace {

std::int32_t bitsFor(std::size_t entries) {
    std::int32_t bits = 1;
    while ((std::size_t{1} << bits) < entries) ++bits;
    return bits;
}

// The colour key of the three bytes at `p` (red, green, blue): the index
// of a table with an entry for every 24-bit colour. Where the system's
// byte order allows, one word load.
inline std::uint32_t tableKey(const std::uint8_t* p) {
    if constexpr (std::endian::native == std::endian::little) {
        std::uint32_t word;
        std::memcpy(&word, p, 4);  // the caller leaves a byte after the pixel
        return word & 0xFFFFFFu;
    }
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16;
}

inline std::uint32_t tableKeyOf(Rgb8 c) { return std::uint32_t{c.r} | std::uint32_t{c.g} << 8 | std::uint32_t{c.b} << 16; }

inline Rgb8 colourOfKey(std::uint32_t k) {
    return {static_cast<std::uint8_t>(k), static_cast<std::uint8_t>(k >> 8), static_cast<std::uint8_t>(k >> 16)};
}

// Colour to index through an entry per 24-bit colour: 0 for a colour not
// met yet, else its index + 1. The table is 32 MiB of memory the system
// hands out as 0 and backs only where written, at most a page per colour
// of the few (256 or fewer) ever kept, so a lookup is one load. Small
// pages only: a large page would be cleared whole for every colour that
// lands in it, 32 MiB for a few hundred colours.
struct ColourTable {
    static constexpr std::size_t kBytes = (std::size_t{1} << 24) * sizeof(std::uint16_t);
    struct Unmap {
        void operator()(std::uint16_t* p) const { ::munmap(p, kBytes); }
    };
    static std::uint16_t* map() {
        void* p = ::mmap(nullptr, kBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) return nullptr;
#ifdef MADV_NOHUGEPAGE
        ::madvise(p, kBytes, MADV_NOHUGEPAGE);
#endif
        return static_cast<std::uint16_t*>(p);
    }
    std::unique_ptr<std::uint16_t[], Unmap> entries{map()};
    std::vector<std::uint32_t> keys;  // in the order they were met
};

// The image with exactly its own colours, numbered as they were met, when
// it has at most `limit` (256 or fewer) of them; empty pixels otherwise.
// `counted` is the distinct colours seen, `limit` + 1 when there were
// more.
SaveImage exactColours(const Picture& picture, std::size_t limit, std::size_t& counted) {
    SaveImage image{picture.width, picture.height, 0, {}, {}, {}, {}};
    const std::size_t n = static_cast<std::size_t>(picture.width) * static_cast<std::size_t>(picture.height);
    ColourTable table;
    if (!table.entries) fail("not enough memory to count the image's colours");
    image.pixels = ByteBlock::zeroed(n);
    // Locals: the byte stores below may alias anything, and would make
    // every pointer be read again.
    std::uint16_t* const entries = table.entries.get();
    std::uint8_t* const out = image.pixels.data();
    const std::uint8_t* const rgb = picture.pixels.data();
    std::uint16_t met = 0;
    const auto addColour = [&](std::uint32_t k) {
        if (met >= limit) return false;
        table.keys.push_back(k);
        entries[k] = ++met;
        return true;
    };
    if (picture.kind == PictureKind::Indexed) {
        for (std::size_t i = 0; i < n; ++i) {
            const std::uint32_t k = tableKeyOf(pixelColour(picture, i));
            if (entries[k] == 0 && !addColour(k)) {
                counted = limit + 1;
                return {};
            }
            out[i] = static_cast<std::uint8_t>(entries[k] - 1);
        }
    } else {
        // A colour met before takes one load; a new one is added.
        const auto place = [&](std::size_t i, std::uint32_t k) {
            const std::uint16_t entry = entries[k];
            if (entry == 0 && !addColour(k)) return false;
            out[i] = static_cast<std::uint8_t>(entries[k] - 1);
            return true;
        };
        bool fits = true;
        for (std::size_t i = 0; fits && i + 1 < n; ++i) fits = place(i, tableKey(rgb + 3 * i));
        // The last pixel has no byte after it.
        if (fits && n > 0) fits = place(n - 1, tableKeyOf({rgb[3 * n - 3], rgb[3 * n - 2], rgb[3 * n - 1]}));
        if (!fits) {
            counted = limit + 1;
            return {};
        }
    }
    counted = table.keys.size();
    std::vector<Rgb8> colours;
    for (const std::uint32_t k : table.keys) colours.push_back(colourOfKey(k));
    image.palette = colours;
    return image;
}

// The colours, numbered as they were met, get the indices that pack best.
void orderPalette(SaveImage& image) {
    const std::vector<std::uint8_t> indexOf =
        chooseIndexOrder(image.pixels.data(), image.width, image.height, image.palette, image.depth);
    bool asMet = true;
    for (std::size_t c = 0; c < indexOf.size(); ++c) asMet = asMet && indexOf[c] == c;
    if (asMet) return;
    std::vector<Rgb8> palette(std::size_t{1} << image.depth);
    for (std::size_t c = 0; c < indexOf.size(); ++c) palette[indexOf[c]] = image.palette[c];
    image.palette = std::move(palette);
    image.paletteIndexOf.assign(256, 0);
    std::copy(indexOf.begin(), indexOf.end(), image.paletteIndexOf.begin());
}

SaveImage trueColour(Picture& picture) {
    SaveImage image{picture.width, picture.height, 24, {}, {}, {}, {}};
    if (picture.kind == PictureKind::Rgb) {
        image.pixels = std::move(picture.pixels);  // the picture is not used again
        return image;
    }
    const std::size_t n = static_cast<std::size_t>(picture.width) * static_cast<std::size_t>(picture.height);
    image.pixels = ByteBlock::zeroed(3 * n);
    std::uint8_t* const out = image.pixels.data();
    for (std::size_t i = 0; i < n; ++i) {
        const Rgb8 c = pixelColour(picture, i);
        out[3 * i] = c.r;
        out[3 * i + 1] = c.g;
        out[3 * i + 2] = c.b;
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
    SaveImage image{picture.width, picture.height, depth, {}, ByteBlock::zeroed(n), {}, {}};
    if (liq_write_remapped_image(result.get(), input.get(), image.pixels.data(), n) != LIQ_OK)
        fail("the colour quantiser could not map the image");
    const liq_palette* palette = liq_get_palette(result.get());
    for (unsigned i = 0; i < palette->count; ++i)
        image.palette.push_back({palette->entries[i].r, palette->entries[i].g, palette->entries[i].b});
    return image;
}

}  // namespace

namespace {

// The colours of a netpbm file counted from its rows as a stream, numbered
// as they were met; the index image as exactColours makes it. False when
// there are more than `limit`; throws Failure when a row cannot be read.
bool exactColoursStreamed(NetpbmRows& rows, std::size_t limit, SaveImage& image, std::size_t& counted) {
    const auto width = static_cast<std::size_t>(rows.width);
    ColourTable table;
    if (!table.entries) fail("not enough memory to count the image's colours");
    image = SaveImage{rows.width, rows.height, 0, {}, ByteBlock::zeroed(width * static_cast<std::size_t>(rows.height)),
                      {}, {}};
    std::uint16_t* const entries = table.entries.get();
    std::uint16_t met = 0;
    for (std::int32_t y = 0; y < rows.height; ++y) {
        const std::uint8_t* rgb = netpbmRow(rows, y);
        if (rgb == nullptr) fail(rows.error);
        std::uint8_t* const out = image.pixels.data() + width * static_cast<std::size_t>(y);
        for (std::size_t x = 0; x < width; ++x) {
            // The row's last pixel may have no byte after it.
            const std::uint32_t k =
                x + 1 < width ? tableKey(rgb + 3 * x) : tableKeyOf({rgb[3 * x], rgb[3 * x + 1], rgb[3 * x + 2]});
            if (entries[k] == 0) {
                if (met >= limit) {
                    counted = limit + 1;
                    image = SaveImage{};
                    return false;
                }
                table.keys.push_back(k);
                entries[k] = ++met;
            }
            out[x] = static_cast<std::uint8_t>(entries[k] - 1);
        }
    }
    counted = table.keys.size();
    for (const std::uint32_t k : table.keys) image.palette.push_back(colourOfKey(k));
    return true;
}

// At depth 24 the save reads the rows itself, as it asks for them.
SaveImage streamedTrueColour(NetpbmRows& rows) {
    SaveImage image{rows.width, rows.height, 24, {}, {}, {}, {}};
    NetpbmRows* source = &rows;
    // Turned to the host's order by the thread that reads them ahead.
    image.rgbRowOf = [source](std::int32_t y) { return netpbmRow(*source, y, true); };
    image.rowsBlueFirst = true;
    return image;
}

}  // namespace

bool planStreamedSave(NetpbmRows& rows, std::int32_t requestedDepth, SaveImage& image, SavePlanNote& note) {
    if (requestedDepth == 24) {
        image = streamedTrueColour(rows);
        return true;
    }
    const std::size_t limit = requestedDepth == 0 ? 256 : std::size_t{1} << requestedDepth;
    if (!exactColoursStreamed(rows, limit, image, note.coloursBefore)) {
        if (requestedDepth != 0) return false;  // to be quantised, from the whole image
        image = streamedTrueColour(rows);
        return true;
    }
    image.depth = requestedDepth == 0 ? bitsFor(image.palette.size()) : requestedDepth;
    orderPalette(image);
    image.palette.resize(std::size_t{1} << image.depth);
    return true;
}

SaveImage planSave(Picture picture, std::int32_t requestedDepth, SavePlanNote& note) {
    SaveImage image;
    if (requestedDepth == 24) {
        image = trueColour(picture);
    } else if (picture.kind == PictureKind::Indexed &&
               (requestedDepth == 0 || (std::size_t{1} << requestedDepth) >= picture.palette.size())) {
        // A palette image keeps its indices and its palette.
        image = SaveImage{picture.width, picture.height,
                          requestedDepth == 0 ? bitsFor(picture.palette.size()) : requestedDepth, picture.palette,
                          std::move(picture.pixels), {}, {}};
    } else {
        const std::size_t limit = requestedDepth == 0 ? 256 : std::size_t{1} << requestedDepth;
        SaveImage exact = exactColours(picture, limit, note.coloursBefore);
        if (!exact.pixels.empty()) {
            image = std::move(exact);
            image.depth = requestedDepth == 0 ? bitsFor(image.palette.size()) : requestedDepth;
            orderPalette(image);
        } else if (requestedDepth == 0) {
            image = trueColour(picture);
        } else {
            note.quantised = true;
            image = quantise(picture, requestedDepth);
            orderPalette(image);  // the quantiser's palette has no order of its own to keep
        }
    }
    if (image.depth <= 8) image.palette.resize(std::size_t{1} << image.depth);  // the colour map has 2^depth entries
    return image;
}

}  // namespace ilbmtool
