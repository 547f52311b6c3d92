// Images with a per-line palette or a CMYK colour map, loaded whole through
// fltInfo and fltLoad: every form of chunk gives RGB rows through the
// palette of each line (HAM and half-bright combined with it), a chunk of a
// form not known is left unapplied, and a damaged one gives its code.
#include <map>

#include "core/result_codes.h"
#include "tests/support/host_calls.h"

using namespace ilbm;
using namespace ilbmtest;

namespace {

class LinePaletteLoads : public KernelResources {};

constexpr std::uint32_t kWidth = 9, kHeight = 7;

std::vector<Rgb> ramp(std::size_t n) {
    std::vector<Rgb> colours;
    for (std::size_t i = 0; i < n; ++i)
        colours.push_back({static_cast<std::uint8_t>(i * 5), static_cast<std::uint8_t>(255 - i * 3), static_cast<std::uint8_t>(i * 7 + 1)});
    return colours;
}

Image indexedImage(std::uint32_t planes) {
    Image img = image(kWidth, kHeight, planes);
    for (std::uint32_t y = 0; y < kHeight; ++y)
        for (std::uint32_t x = 0; x < kWidth; ++x) img.pixels[y * kWidth + x] = (x * 3 + y) % (1u << std::min(planes, 5u));
    img.colors = ramp(std::size_t{1} << planes);
    img.compression = 1;
    return img;
}

// Line by line: the register changes from the given line down.
struct Change {
    std::int32_t line;
    std::uint32_t reg;
    Rgb colour;
};

// The rows a colour-mapped image must show: each pixel through the colour
// map as the changes at or above its line left it.
std::vector<std::vector<Rgb>> expectedRows(const Image& img, const std::vector<Change>& changes, bool halfBrite = false) {
    std::vector<Rgb> table = *img.colors;
    table.resize(256, Rgb{0, 0, 0});
    std::vector<std::vector<Rgb>> rows;
    for (std::int32_t y = 0; y < static_cast<std::int32_t>(img.height); ++y) {
        for (const Change& c : changes) {
            if (c.line != y && !(y == 0 && c.line < 0)) continue;
            table[c.reg] = c.colour;
            if (halfBrite && c.reg < 32)
                table[c.reg + 32] = {static_cast<std::uint8_t>(c.colour.r >> 1), static_cast<std::uint8_t>(c.colour.g >> 1),
                                     static_cast<std::uint8_t>(c.colour.b >> 1)};
        }
        std::vector<Rgb> row;
        for (std::uint32_t x = 0; x < img.width; ++x) row.push_back(table[img.pixels[static_cast<std::size_t>(y) * img.width + x]]);
        rows.push_back(row);
    }
    return rows;
}

void expectRgbRows(const std::string& path, const std::vector<std::vector<Rgb>>& rows, const std::string& name) {
    const InfoResult info = infoFor(path);
    ASSERT_EQ(info.result, FLT_SUCCESS) << name;
    EXPECT_EQ(info.info.bitsPerPixel, 24) << name;
    EXPECT_EQ(info.info.colorOrder, COLOR_ORDER_RGB) << name;
    const LoadResult load = loadFile(path);
    ASSERT_EQ(load.result, FLT_SUCCESS) << name;
    ASSERT_EQ(load.bands.size(), rows.size()) << name;
    for (std::size_t y = 0; y < rows.size(); ++y) {
        const auto got = rowToRgb(load, y, static_cast<std::int32_t>(rows[y].size()), 24);
        for (std::size_t x = 0; x < rows[y].size(); ++x) {
            EXPECT_EQ(got[x].r, rows[y][x].r) << name << " (" << x << ", " << y << ")";
            EXPECT_EQ(got[x].g, rows[y][x].g) << name << " (" << x << ", " << y << ")";
            EXPECT_EQ(got[x].b, rows[y][x].b) << name << " (" << x << ", " << y << ")";
        }
    }
}

Rgb twelve(std::uint32_t v) {
    return {static_cast<std::uint8_t>((v >> 8 & 0xF) * 17), static_cast<std::uint8_t>((v >> 4 & 0xF) * 17),
            static_cast<std::uint8_t>((v & 0xF) * 17)};
}

// Chunk lines 0, 2 and 3 change (1 and 4 do not), from image line 1.
Pchg pchgForm(bool big, bool compressed) {
    Pchg p;
    p.big = big;
    p.compressed = compressed;
    p.startLine = 1;
    p.lineCount = 5;
    p.minReg = 1;
    p.maxReg = 20;
    const std::uint8_t k = big ? 17 : 1;  // small changes take 4-bit components
    p.lines = {{0, {{1, static_cast<std::uint8_t>(15 * k), 0, 0}, {3, 0, static_cast<std::uint8_t>(9 * k), 0}}},
               {2, {{1, 0, 0, static_cast<std::uint8_t>(15 * k)}}},
               {3, {{2, static_cast<std::uint8_t>(8 * k), static_cast<std::uint8_t>(8 * k), static_cast<std::uint8_t>(8 * k)}, {0, 1, 1, 1}}}};
    return p;
}

const std::vector<Change> kPchgChanges = {
    {1, 1, {255, 0, 0}}, {1, 3, {0, 153, 0}}, {3, 1, {0, 0, 255}}, {4, 2, {136, 136, 136}},  // register 0 is below the range
};

}  // namespace

TEST_F(LinePaletteLoads, EveryFormOfPerLinePaletteGivesRgbRowsThroughItsLines) {
    for (const bool big : {false, true}) {
        for (const bool compressed : {false, true}) {
            Image img = indexedImage(4);
            img.extra = {pchg(pchgForm(big, compressed))};
            const std::string name = std::string("PCHG ") + (big ? "32-bit" : "12-bit") + (compressed ? ", compressed" : ", plain");
            expectRgbRows(writeTemp(img.file()), expectedRows(img, kPchgChanges), name);
        }
    }
    // CTBL: 16 colours per line on a 5-plane image, registers 16-31 from
    // the colour map.
    std::vector<std::vector<std::uint16_t>> tables;
    std::vector<Change> tableChanges;
    for (std::int32_t y = 0; y < static_cast<std::int32_t>(kHeight); ++y) {
        std::vector<std::uint16_t> table;
        for (std::uint32_t i = 0; i < 16; ++i) {
            const auto colour = static_cast<std::uint16_t>((y * 0x111 + i * 0x235) & 0xFFF);
            table.push_back(colour);
            tableChanges.push_back({y, i, twelve(colour)});
        }
        tables.push_back(table);
    }
    Image ctbl = indexedImage(5);
    ctbl.extra = {colourTables("CTBL", tables)};
    expectRgbRows(writeTemp(ctbl.file()), expectedRows(ctbl, tableChanges), "CTBL");
    Image beam = ctbl;
    beam.extra = {colourTables("BEAM", tables)};
    expectRgbRows(writeTemp(beam.file()), expectedRows(beam, tableChanges), "BEAM");

    // Half-bright with a PCHG: values 32 to 63 follow their partner's change.
    Image ehb = indexedImage(6);
    for (std::size_t i = 0; i < ehb.pixels.size(); ++i) ehb.pixels[i] = (i % 2 == 0 ? 33u : 1u);
    ehb.colors = ramp(32);
    ehb.mode = 0x80;
    ehb.extra = {pchg(pchgForm(true, false))};
    std::vector<Rgb> halved = *ehb.colors;
    for (std::size_t i = 0; i < 32; ++i)
        halved.push_back({static_cast<std::uint8_t>(halved[i].r >> 1), static_cast<std::uint8_t>(halved[i].g >> 1), static_cast<std::uint8_t>(halved[i].b >> 1)});
    Image model = ehb;
    model.colors = halved;
    expectRgbRows(writeTemp(ehb.file()), expectedRows(model, kPchgChanges, true), "half-bright with PCHG");

    // The chunky and contiguous forms go through the same lines.
    Image chunky = indexedImage(8);
    chunky.extra = {pchg(pchgForm(false, false))};
    expectRgbRows(writeTemp(chunky.chunkyFile()), expectedRows(chunky, kPchgChanges), "PBM with PCHG");
    Image contiguous = indexedImage(4);
    contiguous.compression = 0;
    contiguous.extra = {pchg(pchgForm(true, true))};
    expectRgbRows(writeTemp(contiguous.contiguousFile()), expectedRows(contiguous, kPchgChanges), "ACBM with PCHG");
}

TEST_F(LinePaletteLoads, ShamTablesAreTheBasesOfTheirLinesProgressiveAndInterlaced) {
    // HAM6 rows: pixel 0 base 1, pixel 1 modifies red, pixel 2 base 2.
    Image img = image(3, 4, 6);
    img.mode = 0x800;
    img.colors = ramp(16);
    for (std::uint32_t y = 0; y < 4; ++y) {
        img.pixels[3 * y] = 1;
        img.pixels[3 * y + 1] = 0x20 | 0x9;
        img.pixels[3 * y + 2] = 2;
    }
    std::vector<std::vector<std::uint16_t>> tables;
    for (std::uint16_t t = 0; t < 4; ++t) tables.push_back({0, static_cast<std::uint16_t>(0x123 + t * 0x210), static_cast<std::uint16_t>(0xF0F - t)});
    const auto rowsOf = [&](std::uint32_t step) {
        std::vector<std::vector<Rgb>> rows;
        for (std::uint32_t y = 0; y < 4; ++y) {
            const auto& t = tables[y / step];
            const Rgb one = twelve(t[1]), two = twelve(t[2]);
            rows.push_back({one, {static_cast<std::uint8_t>(0x90 | (one.r & 0xF)), one.g, one.b}, two});
        }
        return rows;
    };
    Image progressive = img;
    progressive.extra = {sham(tables)};
    expectRgbRows(writeTemp(progressive.file()), rowsOf(1), "SHAM");
    Image laced = img;
    laced.mode = 0x804;
    laced.extra = {sham({tables[0], tables[1]})};
    expectRgbRows(writeTemp(laced.file()), rowsOf(2), "SHAM interlaced");
}

TEST_F(LinePaletteLoads, CmykGivesTheColourMapOfAnImageWithoutOne) {
    Image img = indexedImage(2);
    img.colors.reset();
    img.extra = {cmyk({{0, 0, 0, 0}, {255, 0, 0, 0}, {0, 180, 184, 21}, {85, 0, 23, 79}})};
    const std::string path = writeTemp(img.file());
    const InfoResult info = infoFor(path);
    ASSERT_EQ(info.result, FLT_SUCCESS);
    EXPECT_EQ(info.info.bitsPerPixel, 2);
    EXPECT_EQ(info.info.colorOrder, COLOR_ORDER_RGB);
    const LoadResult load = loadFile(path);
    ASSERT_EQ(load.result, FLT_SUCCESS);
    ASSERT_EQ(load.paletteSize, 4);
    const Rgb want[4] = {{255, 255, 255}, {0, 255, 255}, {234, 69, 65}, {117, 176, 160}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(load.palette[i].red, want[i].r) << i;
        EXPECT_EQ(load.palette[i].green, want[i].g) << i;
        EXPECT_EQ(load.palette[i].blue, want[i].b) << i;
    }
    // A colour map beside it wins.
    Image both = indexedImage(2);
    both.extra = img.extra;
    const LoadResult mapped = loadFile(writeTemp(both.file()));
    ASSERT_EQ(mapped.result, FLT_SUCCESS);
    EXPECT_EQ(mapped.palette[1].red, ramp(4)[1].r);
}

TEST_F(LinePaletteLoads, AChunkOfAFormNotKnownLeavesTheImageAsWithoutIt) {
    Pchg unknown = pchgForm(false, false);
    unknown.compression = 2;
    const Bytes shamVersion1 = sham({{0, 0xF00}}, 1);
    for (const Bytes& extra : {pchg(unknown), shamVersion1}) {
        Image img = indexedImage(4);
        const LoadResult plain = loadFile(writeTemp(img.file()));
        img.extra = {extra};
        const std::string path = writeTemp(img.file());
        const InfoResult info = infoFor(path);
        ASSERT_EQ(info.result, FLT_SUCCESS);
        EXPECT_EQ(info.info.bitsPerPixel, 4);
        const LoadResult load = loadFile(path);
        ASSERT_EQ(load.result, FLT_SUCCESS);
        ASSERT_EQ(load.bands.size(), plain.bands.size());
        for (std::size_t y = 0; y < load.bands.size(); ++y) EXPECT_EQ(load.row(y), plain.row(y)) << y;
    }
}

TEST_F(LinePaletteLoads, DamagedChunksGiveTheirCodes) {
    const Bytes full = pchgData(pchgForm(false, false));
    Pchg compressedForm = pchgForm(false, true);
    Bytes cutBits = pchgData(compressedForm);
    cutBits.resize(cutBits.size() - 2);
    const struct {
        const char* name;
        Bytes chunk;
        std::int32_t infoCode, loadCode;
    } cases[] = {
        // Too short for its own header: the header scan already refuses it.
        {"PCHG without a whole header", chunk("PCHG", Bytes(full.begin(), full.begin() + 19)), FLT_ERR_BAD_FORMAT, FLT_ERR_BAD_FORMAT},
        {"SHAM without its version", chunk("SHAM", Bytes{0}), FLT_ERR_BAD_FORMAT, FLT_ERR_BAD_FORMAT},
        // Damage past the header shows when the changes are read.
        {"PCHG changes cut short", chunk("PCHG", Bytes(full.begin(), full.end() - 3)), FLT_SUCCESS, FLT_ERR_BAD_FORMAT},
        {"PCHG mask cut short", chunk("PCHG", Bytes(full.begin(), full.begin() + 22)), FLT_SUCCESS, FLT_ERR_BAD_FORMAT},
        {"PCHG bits run out", chunk("PCHG", cutBits), FLT_SUCCESS, FLT_ERR_BAD_FORMAT},
    };
    for (const auto& c : cases) {
        Image img = indexedImage(4);
        img.extra = {c.chunk};
        const std::string path = writeTemp(img.file());
        EXPECT_EQ(infoFor(path).result, c.infoCode) << c.name;
        const LoadResult load = loadFile(path);
        EXPECT_EQ(load.result, c.loadCode) << c.name;
        EXPECT_EQ(load.paletteSize, -1) << c.name << ": a palette made for a load that fails";
    }
}
