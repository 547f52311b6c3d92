#include "tool/colours/colour_reduce.h"

#include <libimagequant.h>
#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <memory>

#include "tool/base/failure.h"
#include "tool/colours/index_order.h"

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
inline std::uint32_t colourKeyAt(const std::uint8_t* p) {
    if constexpr (std::endian::native == std::endian::little) {
        std::uint32_t word;
        std::memcpy(&word, p, 4);  // the caller leaves a byte after the pixel
        return word & 0xFFFFFFu;
    }
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16;
}

inline std::uint32_t colourKey(Rgb8 c) { return std::uint32_t{c.r} | std::uint32_t{c.g} << 8 | std::uint32_t{c.b} << 16; }

inline Rgb8 colourOfKey(std::uint32_t k) {
    return {static_cast<std::uint8_t>(k), static_cast<std::uint8_t>(k >> 8), static_cast<std::uint8_t>(k >> 16)};
}

// An entry per 24-bit colour; as a colour to index table, 0 for a colour
// not met yet, else its index + 1. The table is memory (32 MiB of 16-bit
// entries) the system hands out as 0 and backs only where written, at most
// a page per colour of the few (256 or fewer) ever kept, so a lookup is
// one load. Small pages only: a large page would be cleared whole for
// every colour that lands in it, 32 MiB for a few hundred colours.
template <typename Entry>
struct KeyTable {
    static constexpr std::size_t kBytes = (std::size_t{1} << 24) * sizeof(Entry);
    struct Unmap {
        void operator()(Entry* p) const { ::munmap(p, kBytes); }
    };
    static Entry* map() {
        void* p = ::mmap(nullptr, kBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) return nullptr;
#ifdef MADV_NOHUGEPAGE
        ::madvise(p, kBytes, MADV_NOHUGEPAGE);
#endif
        return static_cast<Entry*>(p);
    }
    std::unique_ptr<Entry[], Unmap> entries{map()};
};
using ColourTable = KeyTable<std::uint16_t>;

// The image with exactly its own colours, numbered as they were met, when
// it has at most `limit` (256 or fewer) of them; empty pixels otherwise.
// `counted` is the distinct colours seen, `limit` + 1 when there were
// more.
SaveImage exactColours(const Picture& picture, std::size_t limit, std::size_t& counted) {
    SaveImage image{picture.width, picture.height, 0, {}, {}, {}, {}, {}};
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
    std::vector<std::uint32_t> keys;  // in the order they were met
    const auto addColour = [&](std::uint32_t k) {
        if (met >= limit) return false;
        keys.push_back(k);
        entries[k] = ++met;
        return true;
    };
    if (picture.kind == PictureKind::Indexed) {
        for (std::size_t i = 0; i < n; ++i) {
            const std::uint32_t k = colourKey(pixelColour(picture, i));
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
        for (std::size_t i = 0; fits && i + 1 < n; ++i) fits = place(i, colourKeyAt(rgb + 3 * i));
        // The last pixel has no byte after it.
        if (fits && n > 0) fits = place(n - 1, colourKey({rgb[3 * n - 3], rgb[3 * n - 2], rgb[3 * n - 1]}));
        if (!fits) {
            counted = limit + 1;
            return {};
        }
    }
    counted = keys.size();
    std::vector<Rgb8> colours;
    for (const std::uint32_t k : keys) colours.push_back(colourOfKey(k));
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
    SaveImage image{picture.width, picture.height, 24, {}, {}, {}, {}, {}};
    if (picture.kind == PictureKind::Rgb) {
        image.pixels = std::move(picture.pixels);  // the picture is not used again
        return image;
    }
    const std::size_t n = static_cast<std::size_t>(picture.width) * static_cast<std::size_t>(picture.height);
    image.pixels = ByteBlock::zeroed(3 * n);
    writeRgbBytes(picture, image.pixels.data());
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
    SaveImage image{picture.width, picture.height, depth, {}, ByteBlock::zeroed(n), {}, {}, {}};
    if (liq_write_remapped_image(result.get(), input.get(), image.pixels.data(), n) != LIQ_OK)
        fail("the colour quantiser could not map the image");
    const liq_palette* palette = liq_get_palette(result.get());
    for (unsigned i = 0; i < palette->count; ++i)
        image.palette.push_back({palette->entries[i].r, palette->entries[i].g, palette->entries[i].b});
    return image;
}

}  // namespace

namespace {

// The slot of colour key `k` in a table of 4096 slots (12 bits of a
// multiplicative hash): the two small tables below, each in the cache.
constexpr std::size_t kSmallTableSlots = 4096;
inline std::size_t smallTableSlot(std::uint32_t k) { return (k * 0x9E3779B1u) >> 20; }

// The colours kept (256 at most), in the order they were met, each with
// its index: open addressing over sixteen times as many slots, small
// enough for the processor's cache, where the table of every colour would
// spread them over as many pages as colours.
struct KeptColours {
    static constexpr std::size_t kSlots = kSmallTableSlots;
    static constexpr std::uint32_t kFree = UINT32_MAX;  // no colour key
    std::uint32_t keys[kSlots];
    std::uint8_t indices[kSlots];
    std::vector<std::uint32_t> met;

    KeptColours() { std::fill(std::begin(keys), std::end(keys), kFree); }

    // The slot of `k`, or the free one where it would go.
    std::size_t slotOf(std::uint32_t k) const {
        std::size_t i = smallTableSlot(k);
        while (keys[i] != k && keys[i] != kFree) i = (i + 1) & (kSlots - 1);
        return i;
    }
    // Adds `k` with the next index; false when it is kept already.
    bool add(std::uint32_t k) {
        const std::size_t i = slotOf(k);
        if (keys[i] == k) return false;
        keys[i] = k;
        indices[i] = static_cast<std::uint8_t>(met.size());
        met.push_back(k);
        return true;
    }
};

// The count's table, shared by the rows' threads: for each colour the
// first block (+ 1) any of them has seen it in so far, lowered as earlier
// blocks are seen. A block lists the colours whose entry is above it when
// met there: a colour's first block always lists it, whatever the other
// threads did meanwhile, and a later block may list it again, which the
// gathering skips. One table for all threads, so a colour costs one fresh
// page at most, not one a thread.
using StampTable = KeyTable<std::uint32_t>;

// Lowers `entry` to `stamp`; false when it was at or below it already.
// The first access writes: a read first would map the system's page of
// zeros, and the write then fault again.
inline bool lowerStamp(std::uint32_t& entry, std::uint32_t stamp) {
    std::atomic_ref<std::uint32_t> shared(entry);
    std::uint32_t held = 0;
    while (held - 1u >= stamp) {  // 0, never seen, is above every stamp
        if (shared.compare_exchange_weak(held, stamp, std::memory_order_relaxed)) return true;
    }
    return false;
}

// A thread's colours whose entry it knows to be at or below its stamp: its
// stamps only grow, and entries only fall. Direct-mapped, in the
// processor's cache; most pixels need nothing else.
struct KnownColours {
    std::uint32_t keys[kSmallTableSlots];
    std::uint32_t stamp = UINT32_MAX;  // the last block's; a lower one starts afresh
};

// A block's count: how many keys follow, then the colours the block lists,
// in the order met, at most `limit` + 1 of them (then the image has too
// many).
BlockWork blockColoursWork(const NetpbmRows& rows, std::shared_ptr<StampTable> table, std::size_t limit) {
    auto known = std::make_shared<std::vector<KnownColours>>(static_cast<std::size_t>(workersOf(rows)));
    const auto width = static_cast<std::size_t>(rows.width);
    BlockWork work;
    work.blockBytes = sizeof(std::uint32_t) * (limit + 2);
    work.allThreads = true;  // the save waits for the count
    work.make = [table, known, limit, width](std::int32_t worker, const std::uint8_t* rgb, std::int32_t y,
                                             std::int32_t count, std::uint8_t* out) {
        std::uint32_t* const entries = table->entries.get();
        KnownColours& mine = (*known)[static_cast<std::size_t>(worker)];
        // Stamps in rows: a row later than another is in a later block.
        const auto stamp = static_cast<std::uint32_t>(y) + 1;
        if (stamp < mine.stamp) std::fill(std::begin(mine.keys), std::end(mine.keys), UINT32_MAX);
        mine.stamp = stamp;
        const std::size_t pixels = width * static_cast<std::size_t>(count);
        std::uint32_t found = 0;
        for (std::size_t i = 0; i < pixels; ++i) {
            const std::uint32_t k = colourKeyAt(rgb + 3 * i);  // the block has bytes after it
            std::uint32_t& slot = mine.keys[smallTableSlot(k)];
            if (slot == k) continue;
            slot = k;
            if (!lowerStamp(entries[k], stamp)) continue;
            std::memcpy(out + sizeof found * (1 + found), &k, sizeof k);
            if (++found > limit) break;
        }
        std::memcpy(out, &found, sizeof found);
        return std::string();
    };
    return work;
}

std::string changedWhileRead(const NetpbmRows& rows) {
    return rows.input->name() +
           ": the file changed while it was read: it holds colours that were not there when they were counted";
}

// The `count` pixels at `rgb` (with a byte after them) as their indices;
// false when one is not kept.
bool indexPixels(const KeptColours& kept, const std::uint8_t* rgb, std::size_t count, std::uint8_t* out) {
    bool known = true;
    for (std::size_t x = 0; x < count; ++x) {
        const std::uint32_t k = colourKeyAt(rgb + 3 * x);
        const std::size_t i = kept.slotOf(k);
        known &= kept.keys[i] == k;
        out[x] = kept.indices[i];
    }
    return known;
}

// Row y's indices, read on the caller's thread; throws Failure when the
// row cannot be read or holds a colour not counted.
void indexRow(NetpbmRows& rows, const KeptColours& kept, std::int32_t y, std::vector<std::uint8_t>& rgb,
              std::uint8_t* out) {
    rgb.resize(rows.rowBytes + 4);
    if (!readNetpbmRows(rows, y, 1, rgb.data())) fail(rows.error);
    if (!indexPixels(kept, rgb.data(), static_cast<std::size_t>(rows.width), out)) fail(changedWhileRead(rows));
}

// The rows the index order looks at as colour numbers, and their
// neighbours counted, made while the colours are counted: once the blocks
// up to a row's own are gathered, every colour of the row has its number,
// and the caller's thread would only wait for the next block.
struct OrderSample {
    std::vector<std::int32_t> rows, neighbours;  // indexOrderRows, neighbourRows
    std::vector<std::uint8_t> indices;           // a row of numbers for each of `rows`
    NeighbourCounts counted;
    std::size_t made = 0, neighboursMade = 0;
    std::vector<std::uint8_t> rgb;

    explicit OrderSample(const NetpbmRows& from)
        : rows(indexOrderRows(from.width, from.height)), neighbours(neighbourRows(from.width, from.height)) {}

    // The rows before `end`, every colour in them kept. The memory is
    // taken here, once the rows' threads are at work, not before they
    // start: fresh pages cost.
    void makeRowsBefore(NetpbmRows& from, const KeptColours& kept, std::int32_t end) {
        if (indices.empty()) indices.resize(rows.size() * static_cast<std::size_t>(from.width));
        for (; made < rows.size() && rows[made] < end; ++made) {
            std::uint8_t* const row = &indices[made * static_cast<std::size_t>(from.width)];
            indexRow(from, kept, rows[made], rgb, row);
            if (neighboursMade < neighbours.size() && neighbours[neighboursMade] == rows[made]) {
                counted.addRow(row, from.width);
                ++neighboursMade;
            }
        }
    }
};

// The colours of a netpbm file counted from its rows, block by block on
// the rows' threads and gathered here in the order of the blocks: in the
// order they were met, as exactColours numbers them, in `kept`; the order
// sample made meanwhile. False when there are more than `limit`; throws
// Failure when a block cannot be read.
bool countStreamedColours(NetpbmRows& rows, std::size_t limit, KeptColours& kept, std::size_t& counted,
                          OrderSample& sample) {
    auto table = std::make_shared<StampTable>();
    if (!table->entries) fail("not enough memory to count the image's colours");
    setBlockWork(rows, blockColoursWork(rows, table, limit));
    bool fits = true;
    for (std::int32_t b = 0; fits && b < blockCountOf(rows); ++b) {
        const std::uint8_t* block = netpbmBlock(rows, b);
        if (block == nullptr) fail(rows.error);
        std::uint32_t found;
        std::memcpy(&found, block, sizeof found);
        for (std::uint32_t i = 0; fits && i < found; ++i) {
            std::uint32_t k;
            std::memcpy(&k, block + sizeof k * (1 + i), sizeof k);
            if (kept.keys[kept.slotOf(k)] == k) continue;
            fits = kept.met.size() < limit;
            if (fits) kept.add(k);
        }
        if (fits) sample.makeRowsBefore(rows, kept, std::min(rows.height, (b + 1) * blockRowsOf(rows)));
    }
    setBlockWork(rows, {});  // its threads end before the table goes
    counted = fits ? kept.met.size() : limit + 1;
    return fits;
}

// Each block's rows as a host holds them at `depth` (1 to 8).
BlockWork blockIndicesWork(const NetpbmRows& rows, std::shared_ptr<const KeptColours> kept, std::int32_t depth) {
    const auto width = static_cast<std::size_t>(rows.width);
    const std::size_t rowBytes = hostPixelBytes(width, depth);
    auto scratch = std::make_shared<std::vector<std::vector<std::uint8_t>>>(static_cast<std::size_t>(workersOf(rows)));
    std::string changed = changedWhileRead(rows);
    BlockWork work;
    work.rowBytes = rowBytes;
    work.blockBytes = rowBytes * static_cast<std::size_t>(blockRowsOf(rows));
    work.make = [kept, scratch, changed, width, rowBytes, depth](std::int32_t worker, const std::uint8_t* rgb,
                                                                std::int32_t, std::int32_t count, std::uint8_t* out) {
        std::vector<std::uint8_t>& indices = (*scratch)[static_cast<std::size_t>(worker)];
        indices.resize(width);
        bool known = true;
        for (std::int32_t r = 0; r < count; ++r) {
            const std::uint8_t* const from = rgb + 3 * width * static_cast<std::size_t>(r);
            std::uint8_t* const to = out + rowBytes * static_cast<std::size_t>(r);
            std::uint8_t* const into = depth == 8 ? to : indices.data();
            known &= indexPixels(*kept, from, width, into);
            if (depth < 8) packIndexRow(into, width, depth, nullptr, to);
        }
        return known ? std::string() : changed;
    };
    return work;
}

// The colours counted, given the indices that pack best (as orderPalette
// gives them) from their sample rows, and the rows made for the save from
// the file once more, as it asks for them.
SaveImage streamedExactColours(NetpbmRows& rows, std::shared_ptr<KeptColours> kept, const OrderSample& sample,
                               std::int32_t depth) {
    SaveImage image{rows.width, rows.height, depth, {}, {}, {}, {}, {}};
    for (const std::uint32_t k : kept->met) image.palette.push_back(colourOfKey(k));
    const auto width = static_cast<std::size_t>(rows.width);
    const auto rowOf = [&](std::int32_t y) {
        const auto at =
            static_cast<std::size_t>(std::lower_bound(sample.rows.begin(), sample.rows.end(), y) - sample.rows.begin());
        return &sample.indices[at * width];
    };
    const std::vector<std::uint8_t> indexOf =
        chooseIndexOrder(rowOf, rows.width, rows.height, image.palette, depth, sample.counted,
                         [&rows](std::vector<std::function<void()>>& tasks) { runOnRowThreads(rows, tasks); });
    std::vector<Rgb8> palette(std::size_t{1} << depth);
    for (std::size_t c = 0; c < indexOf.size(); ++c) {
        palette[indexOf[c]] = image.palette[c];
        kept->indices[kept->slotOf(kept->met[c])] = indexOf[c];
    }
    image.palette = std::move(palette);
    setBlockWork(rows, blockIndicesWork(rows, std::move(kept), depth));
    NetpbmRows* source = &rows;
    image.hostRowOf = [source](std::int32_t y) { return netpbmRow(*source, y); };
    return image;
}

// At depth 24 the rows are read as the save asks for them, turned to the
// host's order (blue, green, red) on the rows' threads.
SaveImage streamedTrueColour(NetpbmRows& rows) {
    SaveImage image{rows.width, rows.height, 24, {}, {}, {}, {}, {}};
    const auto width = static_cast<std::size_t>(rows.width);
    BlockWork work;
    work.rowBytes = rows.rowBytes;
    work.blockBytes = rows.rowBytes * static_cast<std::size_t>(blockRowsOf(rows));
    work.make = [width](std::int32_t, const std::uint8_t* rgb, std::int32_t, std::int32_t count, std::uint8_t* out) {
        reverseTriples(rgb, out, width * static_cast<std::size_t>(count));
        return std::string();
    };
    setBlockWork(rows, std::move(work));
    NetpbmRows* source = &rows;
    image.hostRowOf = [source](std::int32_t y) { return netpbmRow(*source, y); };
    return image;
}

}  // namespace

bool planStreamedSave(NetpbmRows& rows, std::int32_t requestedDepth, SaveImage& image, SavePlanNote& note) {
    if (requestedDepth == 24) {
        image = streamedTrueColour(rows);
        return true;
    }
    const std::size_t limit = requestedDepth == 0 ? 256 : std::size_t{1} << requestedDepth;
    auto kept = std::make_shared<KeptColours>();
    OrderSample sample(rows);
    if (!countStreamedColours(rows, limit, *kept, note.coloursBefore, sample)) {
        if (requestedDepth != 0) return false;  // to be quantised, from the whole image
        image = streamedTrueColour(rows);
        return true;
    }
    const std::int32_t depth = requestedDepth == 0 ? bitsFor(kept->met.size()) : requestedDepth;
    image = streamedExactColours(rows, std::move(kept), sample, depth);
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
                          std::move(picture.pixels), {}, {}, {}};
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
