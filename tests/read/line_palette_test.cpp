// The per-line palette chunks (PCHG, SHAM, CTBL, BEAM), CMYK colour maps and
// the palette stage that turns a row of colour values into RGB through the
// palette of its line. Chunks come from the builder; what each line must
// show is worked out here from the changes as listed, line by line.
#include <map>

#include "core/result_codes.h"
#include "host/kernel_services.h"
#include "ilbm/read/colours/cmyk_palette.h"
#include "ilbm/read/colours/ctbl_chunk.h"
#include "ilbm/read/colours/line_palette.h"
#include "ilbm/read/colours/pchg_chunk.h"
#include "ilbm/read/colours/sham_chunk.h"
#include "tests/support/host_calls.h"

using namespace ilbm;
using namespace ilbmtest;

namespace {

class LinePalettes : public KernelResources {};

using Colour = std::array<std::uint8_t, 3>;  // red, green, blue
using Palette = std::map<std::uint32_t, Colour>;

// The chunk's data in a kernel block, as the reader hands it over.
struct KernelBytes {
    // The data as the length field counts them, without the pad byte.
    explicit KernelBytes(const Bytes& chunkBytes)
        : length(static_cast<std::int32_t>(chunkBytes[4] << 24 | chunkBytes[5] << 16 | chunkBytes[6] << 8 | chunkBytes[7])),
          data(static_cast<std::uint8_t*>(krnAlloc(static_cast<std::uint32_t>(length > 0 ? length : 1)))) {
        std::copy(chunkBytes.begin() + 8, chunkBytes.begin() + 8 + length, data);
    }
    ~KernelBytes() { krnFree(data); }
    KernelBytes(const KernelBytes&) = delete;
    KernelBytes& operator=(const KernelBytes&) = delete;
    std::int32_t length;
    std::uint8_t* data;
};

// The colour of every register 0-255 on each line, through the palette
// stage (8-plane rows whose pixel x has value x), from black bases.
std::vector<std::vector<Colour>> shownPerLine(const LineChanges& changes, std::int32_t height) {
    LinePalette palette;
    const std::uint8_t base[4] = {};
    beginLinePalette(palette, base, 0, changes, false);
    std::uint8_t values[256];
    for (int x = 0; x < 256; ++x) values[x] = static_cast<std::uint8_t>(x);
    std::vector<std::vector<Colour>> lines;
    for (std::int32_t y = 0; y < height; ++y) {
        std::uint8_t row[3 * 256];
        lineRowToRgb(palette, y, values, 8, 256, false, row);
        std::vector<Colour> line(256);
        for (int x = 0; x < 256; ++x) line[x] = {row[3 * x], row[3 * x + 1], row[3 * x + 2]};
        lines.push_back(line);
    }
    return lines;
}

// What the chunk says each line shows: the changes of every listed line
// at or above it, in order.
std::vector<Palette> expectedPerLine(const Pchg& p, std::int32_t height) {
    std::vector<Palette> lines;
    Palette now;
    std::size_t next = 0;
    for (std::int32_t y = 0; y < height; ++y) {
        for (; next < p.lines.size() && p.startLine + static_cast<std::int32_t>(p.lines[next].index) <= y; ++next) {
            for (const PchgChange& c : p.lines[next].changes) {
                if (c.reg < p.minReg || c.reg > p.maxReg) continue;
                now[c.reg] = p.big ? Colour{c.r, c.g, c.b}
                                   : Colour{static_cast<std::uint8_t>(c.r * 17), static_cast<std::uint8_t>(c.g * 17),
                                            static_cast<std::uint8_t>(c.b * 17)};
            }
        }
        lines.push_back(now);
    }
    return lines;
}

void expectLines(const std::vector<std::vector<Colour>>& shown, const std::vector<Palette>& expected, const std::string& name) {
    ASSERT_EQ(shown.size(), expected.size()) << name;
    for (std::size_t y = 0; y < shown.size(); ++y) {
        for (std::uint32_t reg = 0; reg < 256; ++reg) {
            const auto it = expected[y].find(reg);
            const Colour want = it == expected[y].end() ? Colour{0, 0, 0} : it->second;
            EXPECT_EQ(shown[y][reg], want) << name << ": line " << y << " register " << reg;
        }
    }
}

Pchg smallChanges() {
    Pchg p;
    p.startLine = 2;
    p.lineCount = 40;  // two mask words
    p.minReg = 1;
    p.maxReg = 31;
    p.lines = {{0, {{1, 15, 0, 0}, {17, 0, 15, 0}}},
               {3, {{1, 0, 0, 15}, {2, 8, 8, 8}}},  // lines 1 and 2 of the chunk unchanged: a gap
               {33, {{31, 1, 2, 3}, {0, 15, 15, 15}}}};  // register 0 below the lowest: not taken
    return p;
}

Pchg bigChanges() {
    Pchg p;
    p.big = true;
    p.startLine = 1;
    p.lineCount = 9;
    p.minReg = 0;
    p.maxReg = 200;
    p.lines = {{0, {{3, 0x12, 0x34, 0x56}, {200, 1, 2, 3}}}, {4, {{3, 0xFE, 0xDC, 0xBA}, {201, 9, 9, 9}}}, {8, {{0, 7, 8, 9}}}};
    return p;
}

}  // namespace

TEST_F(LinePalettes, PchgChangesHoldFromTheirLineUntilTheRegisterChangesAgain) {
    const struct {
        const char* name;
        Pchg pchg;
        bool compressed;
        std::int32_t height;
    } cases[] = {
        {"12-bit, plain", smallChanges(), false, 40},
        {"12-bit, compressed", smallChanges(), true, 40},
        {"32-bit, plain", bigChanges(), false, 12},
        {"32-bit, compressed", bigChanges(), true, 12},
        {"lines below the image not taken", bigChanges(), false, 4},
        {"a start line above the image", [] { Pchg p = smallChanges(); p.startLine = -3; return p; }(), false, 40},
    };
    for (const auto& c : cases) {
        Pchg p = c.pchg;
        p.compressed = c.compressed;
        KernelBytes chunk(pchg(p));
        LineChanges changes{};
        ASSERT_EQ(readPchgChunk(chunk.data, chunk.length, c.height, changes), FLT_SUCCESS) << c.name;
        EXPECT_EQ(changes.applies, 1) << c.name;
        expectLines(shownPerLine(changes, c.height), expectedPerLine(p, c.height), c.name);
        releaseLineChanges(changes);
    }
}

TEST_F(LinePalettes, PchgOfAFormNotKnownIsLeftUnapplied) {
    const struct {
        const char* name;
        std::uint16_t compression, flags;
    } cases[] = {{"compression 2", 2, 1}, {"neither 12 nor 32 bits", 0, 0}, {"both 12 and 32 bits", 0, 3}, {"alpha alone", 0, 4}};
    for (const auto& c : cases) {
        Pchg p = smallChanges();
        p.compression = c.compression;
        p.flags = c.flags;
        const Bytes bytes = pchg(p);
        KernelBytes chunk(bytes);
        LineChanges changes{};
        EXPECT_EQ(readPchgChunk(chunk.data, chunk.length, 40, changes), FLT_SUCCESS) << c.name;
        EXPECT_EQ(changes.applies, 0) << c.name;
        EXPECT_EQ(changes.count, 0) << c.name;
        EXPECT_EQ(pchgFormKnown(chunk.data, chunk.length), 0) << c.name;
        releaseLineChanges(changes);
    }
    KernelBytes known(pchg(bigChanges()));
    EXPECT_EQ(pchgFormKnown(known.data, known.length), 1);
}

TEST_F(LinePalettes, PchgShorterThanItsHeaderSaysIsDamage) {
    const auto cut = [](const Bytes& data, std::size_t keep) {
        return chunk("PCHG", Bytes(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(std::min(keep, data.size()))));
    };
    const Bytes plain = pchgData(smallChanges());
    Pchg compressedForm = smallChanges();
    compressedForm.compressed = true;
    const Bytes compressed = pchgData(compressedForm);
    Bytes treeTooLong = compressed;
    treeTooLong[20] = 0x7F;  // a code tree longer than the chunk
    Bytes tooManyBytes = compressed;
    tooManyBytes[24] = 0x01;  // more bytes expanded than its bits can hold
    Bytes fewerBits = compressed;
    fewerBits.resize(fewerBits.size() - 1);
    Bytes rootOnly = compressed;
    // A tree of one word, 0x8000: every 1 bit steps out of it.
    rootOnly[20] = rootOnly[21] = rootOnly[22] = 0;
    rootOnly[23] = 2;
    rootOnly[28] = 0x80;
    rootOnly[29] = 0x00;
    Bytes countsTooHigh = plain;
    countsTooHigh[20 + 8] = 0xFF;  // the first line's 12-bit changes past the data
    const struct {
        const char* name;
        Bytes chunk;
    } cases[] = {
        {"no full header", cut(plain, 19)},
        {"mask cut short", cut(plain, 20 + 7)},
        {"changes cut short", cut(plain, plain.size() - 1)},
        {"change counts past the data", chunk("PCHG", countsTooHigh)},
        {"no compression header", cut(compressed, 27)},
        {"code tree past the chunk", chunk("PCHG", treeTooLong)},
        {"expanded size beyond its bits", chunk("PCHG", tooManyBytes)},
        {"bits run out", chunk("PCHG", fewerBits)},
        {"a step out of the tree", chunk("PCHG", rootOnly)},
    };
    for (const auto& c : cases) {
        KernelBytes bytes(c.chunk);
        LineChanges changes{};
        EXPECT_EQ(readPchgChunk(bytes.data, bytes.length, 40, changes), FLT_ERR_BAD_FORMAT) << c.name;
        EXPECT_EQ(changes.changes, nullptr) << c.name;
    }
}

TEST_F(LinePalettes, ShamAndColourTablesGiveEveryLineItsTable) {
    std::vector<std::vector<std::uint16_t>> tables16, tables32;
    for (std::uint16_t t = 0; t < 4; ++t) {
        std::vector<std::uint16_t> a, b;
        for (std::uint16_t i = 0; i < 32; ++i) {
            const auto colour = static_cast<std::uint16_t>((t * 7 + i * 3) & 0xFFF);
            if (i < 16) a.push_back(colour);
            b.push_back(colour);
        }
        tables16.push_back(a);
        tables32.push_back(b);
    }
    const auto fromTables = [](const std::vector<std::vector<std::uint16_t>>& tables, std::int32_t height, std::int32_t step) {
        std::vector<Palette> lines;
        for (std::int32_t y = 0; y < height; ++y) {
            Palette p;
            const auto& table = tables[std::min<std::size_t>(static_cast<std::size_t>(y / step), tables.size() - 1)];
            for (std::size_t i = 0; i < table.size(); ++i)
                p[static_cast<std::uint32_t>(i)] = {static_cast<std::uint8_t>((table[i] >> 8) * 17),
                                                    static_cast<std::uint8_t>(((table[i] >> 4) & 0xF) * 17),
                                                    static_cast<std::uint8_t>((table[i] & 0xF) * 17)};
            lines.push_back(p);
        }
        return lines;
    };
    const struct {
        const char* name;
        Bytes chunk;
        std::int32_t height;
        bool interlaced;
        std::int32_t step;
    } cases[] = {
        {"SHAM, a table per line", sham(tables16), 4, false, 1},
        {"SHAM, past its tables the last holds", sham(tables16), 6, false, 1},
        {"SHAM, interlaced: a table per two lines", sham(tables16), 8, true, 2},
        {"SHAM, interlaced with a table per line", sham(tables16), 4, true, 1},
        {"CTBL of 16", colourTables("CTBL", tables16), 4, false, 1},
        {"CTBL of 32", colourTables("CTBL", tables32), 4, false, 1},
        {"BEAM of 32", colourTables("BEAM", tables32), 4, false, 1},
    };
    for (const auto& c : cases) {
        KernelBytes bytes(c.chunk);
        LineChanges changes{};
        const bool isSham = c.chunk[0] == 'S';
        const std::int32_t result = isSham ? readShamChunk(bytes.data, bytes.length, c.height, c.interlaced, changes)
                                           : readCtblChunk(bytes.data, bytes.length, c.height, changes);
        ASSERT_EQ(result, FLT_SUCCESS) << c.name;
        EXPECT_EQ(changes.applies, 1) << c.name;
        const bool wide = std::string(c.name).find("32") != std::string::npos;
        expectLines(shownPerLine(changes, c.height), fromTables(wide ? tables32 : tables16, c.height, c.step), c.name);
        releaseLineChanges(changes);
    }
}

TEST_F(LinePalettes, ShamOfAnotherVersionIsLeftUnappliedAndWithoutOneIsDamage) {
    KernelBytes version1(sham({{0xF00}}, 1));
    LineChanges changes{};
    EXPECT_EQ(readShamChunk(version1.data, version1.length, 1, false, changes), FLT_SUCCESS);
    EXPECT_EQ(changes.applies, 0);
    KernelBytes empty(chunk("SHAM", Bytes{0}));
    EXPECT_EQ(readShamChunk(empty.data, empty.length, 1, false, changes), FLT_ERR_BAD_FORMAT);
}

TEST_F(LinePalettes, CmykEntriesBecomeRoundedInkTimesBlack) {
    const struct {
        std::vector<std::uint8_t> cmyk;
        Colour rgb;
    } cases[] = {
        {{0, 0, 0, 0}, {255, 255, 255}},
        {{0, 0, 0, 255}, {0, 0, 0}},
        {{255, 0, 0, 0}, {0, 255, 255}},
        {{85, 0, 23, 79}, {117, 176, 160}},     // 170 * 176 / 255 = 117.3, 232 * 176 / 255 = 160.1
        {{126, 0, 35, 101}, {78, 154, 133}},    // 129 * 154 / 255 = 77.9: rounded up
        {{0, 180, 184, 21}, {234, 69, 65}},
    };
    for (const auto& c : cases) {
        std::uint8_t quad[4] = {1, 1, 1, 1};
        cmykToQuads(c.cmyk.data(), 1, quad);
        EXPECT_EQ((Colour{quad[2], quad[1], quad[0]}), c.rgb) << int(c.cmyk[0]) << "," << int(c.cmyk[1]) << "," << int(c.cmyk[2]) << "," << int(c.cmyk[3]);
        EXPECT_EQ(quad[3], 0);
    }
}

TEST_F(LinePalettes, RowsOfEveryPlaneCountHamAndHalfBriteGoThroughTheLinePalette) {
    // Bases: entry i is red i, green 2i, blue 255 - i. On line 1, register 3
    // becomes 0x102030 and register 1 0x808080.
    std::uint8_t base[4 * 64];
    for (int i = 0; i < 64; ++i) {
        base[4 * i] = static_cast<std::uint8_t>(255 - i);
        base[4 * i + 1] = static_cast<std::uint8_t>(2 * i);
        base[4 * i + 2] = static_cast<std::uint8_t>(i);
        base[4 * i + 3] = 0;
    }
    ColourChange list[] = {{1, 3, {0x30, 0x20, 0x10}}, {1, 1, {0x80, 0x80, 0x80}}};
    const LineChanges changes{list, 2, 1};
    const auto packed = [](const std::vector<unsigned>& values, std::int32_t planes) {
        std::vector<std::uint8_t> out((values.size() * static_cast<std::size_t>(planes) + 7) / 8 + 1, 0);
        std::size_t bit = 0;
        for (unsigned v : values)
            for (std::int32_t k = planes - 1; k >= 0; --k, ++bit)
                if ((v >> k) & 1u) out[bit / 8] = static_cast<std::uint8_t>(out[bit / 8] | (0x80 >> (bit % 8)));
        return out;
    };
    const struct {
        const char* name;
        std::int32_t planes;
        bool ham, halfBrite;
        std::vector<unsigned> values;
        std::vector<Colour> line0, line1;
    } cases[] = {
        {"8 planes", 8, false, false, {3, 1, 200}, {{3, 6, 252}, {1, 2, 254}, {0, 0, 0}}, {{0x10, 0x20, 0x30}, {0x80, 0x80, 0x80}, {0, 0, 0}}},
        {"4 planes, odd width", 4, false, false, {3, 1, 3}, {{3, 6, 252}, {1, 2, 254}, {3, 6, 252}}, {{0x10, 0x20, 0x30}, {0x80, 0x80, 0x80}, {0x10, 0x20, 0x30}}},
        {"5 planes", 5, false, false, {1, 3, 31, 3}, {{1, 2, 254}, {3, 6, 252}, {31, 62, 224}, {3, 6, 252}},
         {{0x80, 0x80, 0x80}, {0x10, 0x20, 0x30}, {31, 62, 224}, {0x10, 0x20, 0x30}}},
        {"1 plane", 1, false, false, {1, 0}, {{1, 2, 254}, {0, 0, 255}}, {{0x80, 0x80, 0x80}, {0, 0, 255}}},
        {"HAM6 on the line's bases", 6, true, false, {3, 0x20 | 0xF}, {{3, 6, 252}, {0xF3, 6, 252}}, {{0x10, 0x20, 0x30}, {0xF0, 0x20, 0x30}}},
        {"half-brite follows its register", 6, false, true, {35, 33}, {{1, 3, 126}, {0, 1, 127}}, {{0x08, 0x10, 0x18}, {0x40, 0x40, 0x40}}},
    };
    for (const auto& c : cases) {
        std::uint8_t bases[4 * 64];
        std::copy(base, base + sizeof base, bases);
        if (c.halfBrite)
            for (int i = 32; i < 64; ++i)
                for (int k = 0; k < 3; ++k) bases[4 * i + k] = static_cast<std::uint8_t>(bases[4 * (i - 32) + k] >> 1);
        LinePalette palette;
        beginLinePalette(palette, bases, 64, changes, c.halfBrite);
        const auto values = packed(c.values, c.planes);
        for (std::int32_t y = 0; y < 2; ++y) {
            const auto& want = y == 0 ? c.line0 : c.line1;
            std::vector<std::uint8_t> row(3 * want.size() + 4, 0xEE);
            lineRowToRgb(palette, y, values.data(), c.planes, static_cast<std::int32_t>(want.size()), c.ham, row.data());
            for (std::size_t x = 0; x < want.size(); ++x)
                EXPECT_EQ((Colour{row[3 * x], row[3 * x + 1], row[3 * x + 2]}), want[x]) << c.name << " line " << y << " x " << x;
            for (std::size_t i = 3 * want.size(); i < row.size(); ++i) EXPECT_EQ(row[i], 0xEE) << c.name << ": written past the row";
        }
    }
}
