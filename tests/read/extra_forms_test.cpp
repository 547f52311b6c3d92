// Extra-Half-Brite palettes, chunky FORM PBM and contiguous FORM ACBM
// images, and rows in a compression the module does not know.
#include <algorithm>

#include "core/result_codes.h"
#include "tests/support/host_calls.h"

using namespace ilbm;
using namespace ilbmtest;

namespace {

class ExtraForms : public KernelResources {};

std::vector<Rgb> spread(std::size_t n, std::uint32_t seed) {
    std::vector<Rgb> colors;
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint32_t v = static_cast<std::uint32_t>(i) * 2654435761u + seed;
        colors.push_back({static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16),
                          static_cast<std::uint8_t>(v >> 8)});
    }
    return colors;
}

Image patterned(std::uint32_t width, std::uint32_t height, std::uint32_t planes, std::uint32_t seed) {
    Image img = image(width, height, planes);
    for (std::size_t i = 0; i < img.pixels.size(); ++i)
        img.pixels[i] = ((static_cast<std::uint32_t>(i) * 40503u + seed) >> 5) & ((1u << planes) - 1);
    return img;
}

std::vector<Rgb> loadedPixels(const std::string& path) {
    const InfoResult info = infoFor(path);
    const LoadResult load = loadFile(path);
    EXPECT_EQ(load.result, FLT_SUCCESS) << path;
    std::vector<Rgb> pixels;
    for (std::size_t y = 0; y < load.bands.size(); ++y) {
        const auto row = rowToRgb(load, y, info.info.width, info.info.bitsPerPixel);
        pixels.insert(pixels.end(), row.begin(), row.end());
    }
    return pixels;
}

bool same(const Rgb& a, const Rgb& b) { return a.r == b.r && a.g == b.g && a.b == b.b; }
bool same(const std::vector<Rgb>& a, const std::vector<Rgb>& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](const Rgb& x, const Rgb& y) { return same(x, y); });
}
bool same(const HostColorEntry& e, const Rgb& c) { return e.red == c.r && e.green == c.g && e.blue == c.b; }

}  // namespace

TEST_F(ExtraForms, HalfBriteFillsColours32To63FromAShortMapAndKeepsAFullOne) {
    for (const std::size_t stored : {32u, 64u, 20u}) {
        const std::vector<Rgb> map = spread(stored, static_cast<std::uint32_t>(stored));
        Image img = patterned(64, 2, 6, 1);
        for (std::uint32_t v = 0; v < 64; ++v) img.pixels[v] = v;  // every value in row 0
        img.colors = map;
        img.mode = 0x21080;
        const std::string path = writeTemp(img.file());
        const LoadResult load = loadFile(path);
        ASSERT_EQ(load.result, FLT_SUCCESS) << stored;
        ASSERT_EQ(load.paletteSize, 64) << stored;
        for (std::size_t i = 0; i < 64; ++i) {
            Rgb want{0, 0, 0};
            if (i < stored) {
                want = map[i];
            } else if (i >= 32 && i - 32 < stored) {
                const Rgb& base = map[i - 32];
                want = {static_cast<std::uint8_t>(base.r >> 1), static_cast<std::uint8_t>(base.g >> 1),
                        static_cast<std::uint8_t>(base.b >> 1)};
            }
            EXPECT_TRUE(same(load.palette[i], want)) << stored << " colours, entry " << i;
        }
        const auto row = rowToRgb(load, 0, 64, 6);
        for (std::size_t v = 0; v < 64; ++v) EXPECT_TRUE(same(row[v], {load.palette[v].red, load.palette[v].green,
                                                                      load.palette[v].blue}));
    }
}

TEST_F(ExtraForms, HalfBriteBitChangesNoOtherImage) {
    const struct {
        const char* name;
        std::uint32_t planes, mode;
        std::int32_t paletteSize;
    } cases[] = {
        {"5 planes", 5, 0x80, 32},
        {"7 planes", 7, 0x80, 32},
        {"HAM6 with the bit", 6, 0x880, 32},
        {"6 planes without the bit", 6, 0x0, 32},
    };
    for (const auto& c : cases) {
        Image img = patterned(16, 2, c.planes, 3);
        img.colors = spread(32, 9);
        img.mode = c.mode;
        const LoadResult load = loadFile(writeTemp(img.file()));
        ASSERT_EQ(load.result, FLT_SUCCESS) << c.name;
        EXPECT_EQ(load.paletteSize, c.paletteSize) << c.name;
    }
}

TEST_F(ExtraForms, ChunkyImagesReadAsTheSameImageInPlanes) {
    for (const std::uint32_t width : {1u, 7u, 33u, 130u}) {
        for (const std::uint8_t compression : {0, 1}) {
            Image img = patterned(width, 5, 8, width);
            img.colors = spread(256, 5);
            img.compression = compression;
            const std::string pbm = writeTemp(img.chunkyFile(), "chunky.lbm");
            const InfoResult info = infoFor(pbm);
            ASSERT_EQ(info.result, FLT_SUCCESS) << width;
            EXPECT_EQ(info.info.formatId, FMT_ILBM);
            EXPECT_EQ(info.info.bitsPerPixel, 8);
            EXPECT_EQ(info.info.colorOrder, COLOR_ORDER_RGB);
            EXPECT_STREQ(info.info.compressionName, compression == 0 ? "No Compression" : "Run Length");
            EXPECT_EQ(info.info.imageSize, (width + 3) / 4 * 4 * 5);
            const LoadResult load = loadFile(pbm);
            ASSERT_EQ(load.result, FLT_SUCCESS) << width << " " << int(compression);
            ASSERT_EQ(load.bands.size(), 5u);
            for (std::uint32_t y = 0; y < 5; ++y)
                for (std::uint32_t x = 0; x < (width + 3) / 4 * 4; ++x)
                    ASSERT_EQ(load.row(y)[x], x < width ? img.pixels[y * width + x] : 0u)
                        << width << " " << int(compression) << " row " << y << " byte " << x;
            EXPECT_TRUE(same(loadedPixels(pbm), loadedPixels(writeTemp(img.file())))) << width;
        }
    }
}

TEST_F(ExtraForms, ChunkyImagesWithoutAMapAreGreyAndOddOnesAreRefused) {
    Image grey = patterned(9, 2, 8, 1);
    const InfoResult info = infoFor(writeTemp(grey.chunkyFile()));
    ASSERT_EQ(info.result, FLT_SUCCESS);
    EXPECT_EQ(info.info.colorOrder, COLOR_ORDER_GRAY);

    Image fourPlanes = patterned(9, 2, 4, 1);
    EXPECT_EQ(infoFor(writeTemp(fourPlanes.chunkyFile())).result, FLT_ERR_UNSUPPORTED);
    Image masked = patterned(9, 2, 8, 1);
    masked.masking = 1;
    EXPECT_EQ(infoFor(writeTemp(masked.chunkyFile())).result, FLT_ERR_UNSUPPORTED);
    // Rows of 10 bytes, a body of one and a half: the load stops after row 0.
    const Bytes shortened = form("PBM ", {bmhd(9, 3, 8), chunk("BODY", Bytes(15, 7))});
    const LoadResult load = loadFile(writeTemp(shortened));
    EXPECT_EQ(load.result, FLT_ERR_BAD_FORMAT);
    EXPECT_EQ(load.bands.size(), 1u);
}

TEST_F(ExtraForms, ChunkyAndContiguousMembersAreNoPagesOfAMultiPageFile) {
    Image img = patterned(8, 2, 8, 1);
    const Bytes file = cat({img.chunkyFile(), img.contiguousFile(), img.file()});
    const InfoResult info = infoFor(writeTemp(file));
    ASSERT_EQ(info.result, FLT_SUCCESS);
    EXPECT_EQ(info.info.pageCount, 1);
    EXPECT_EQ(infoFor(writeTemp(cat({img.chunkyFile()}))).result, FLT_ERR_NO_SUCH_PAGE);
}

TEST_F(ExtraForms, ContiguousPlanesReadAsTheSameImageInterleaved) {
    for (const std::uint32_t planes : {1u, 5u, 8u}) {
        for (const std::uint32_t width : {3u, 16u, 37u}) {
            Image img = patterned(width, 6, planes, planes * width);
            img.colors = spread(std::size_t{1} << planes, planes);
            const std::string acbm = writeTemp(img.contiguousFile(), "contiguous.iff");
            const InfoResult info = infoFor(acbm);
            ASSERT_EQ(info.result, FLT_SUCCESS) << planes << " planes, width " << width;
            EXPECT_EQ(info.info.bitsPerPixel, static_cast<std::int32_t>(planes));
            EXPECT_STREQ(info.info.compressionName, "No Compression");
            const LoadResult a = loadFile(acbm);
            const LoadResult b = loadFile(writeTemp(img.file()));
            ASSERT_EQ(a.result, FLT_SUCCESS) << planes << " planes, width " << width;
            ASSERT_EQ(a.bands.size(), 6u);
            for (std::size_t y = 0; y < 6; ++y) EXPECT_EQ(a.row(y), b.row(y)) << planes << " planes, row " << y;
        }
    }
}

TEST_F(ExtraForms, ContiguousHamAndHalfBriteDecodeAsInterleaved) {
    for (const std::uint32_t mode : {0x800u, 0x80u}) {
        Image img = patterned(21, 4, 6, mode);
        img.colors = spread(32, 2);
        img.mode = mode;
        EXPECT_TRUE(same(loadedPixels(writeTemp(img.contiguousFile())), loadedPixels(writeTemp(img.file())))) << mode;
    }
}

TEST_F(ExtraForms, ContiguousPlanesShorterThanTheImageAreRefused) {
    // 3 planes of 4 rows of 2 bytes take 24 bytes: one short is refused.
    EXPECT_EQ(infoFor(writeTemp(form("ACBM", {bmhd(16, 4, 3), chunk("ABIT", Bytes(23, 1))}))).result,
              FLT_ERR_BAD_FORMAT);
    EXPECT_EQ(infoFor(writeTemp(form("ACBM", {bmhd(16, 4, 3), chunk("ABIT", Bytes(24, 1))}))).result, FLT_SUCCESS);
    const Bytes planes(24, 1);
    // A BODY is not where such an image keeps its planes.
    EXPECT_EQ(infoFor(writeTemp(form("ACBM", {bmhd(16, 4, 3), chunk("BODY", planes)}))).result, FLT_ERR_BAD_FORMAT);
}

TEST_F(ExtraForms, RowsOfAnUnknownCompressionThatDoNotUnpackAreUnsupported) {
    Image img = patterned(16, 3, 2, 1);
    img.compression = 1;
    Bytes good = img.file();
    good[12 + 8 + 10] = 3;  // the BMHD compression byte
    // Still ByteRun1 in all but name: read.
    EXPECT_EQ(loadFile(writeTemp(good)).result, FLT_SUCCESS);
    const Bytes other = form("ILBM", {bmhd(16, 3, 2, 0, 3), chunk("BODY", Bytes(12, 0x05))});
    EXPECT_EQ(infoFor(writeTemp(other)).result, FLT_SUCCESS);
    const LoadResult load = loadFile(writeTemp(other));
    EXPECT_EQ(load.result, FLT_ERR_UNSUPPORTED);
    EXPECT_TRUE(load.bands.empty());
    // A read-ahead that cannot be allocated (the fourth allocation: private
    // state, band, raw row, read-ahead) or a read that fails is no
    // compression.
    const LoadResult starved = loadFile(writeTemp(other), 1, -1, [] {
        kctlReset();
        kctlFailNth(KCTL_ALLOC, 4);
    });
    EXPECT_EQ(starved.result, FLT_ERR_NO_MEMORY);
    EXPECT_EQ(kctlCalls(KCTL_ALLOC), 4);
    const LoadResult unread = loadFile(writeTemp(other), 1, -1, [] {
        kctlReset();
        kctlFailNth(KCTL_READ, 5);  // container, BMHD header and data, BODY header, the rows
    });
    EXPECT_EQ(unread.result, FLT_ERR_BAD_FORMAT);
    EXPECT_EQ(kctlCalls(KCTL_READ), 5);
    // Damage under ByteRun1 itself stays damage (packets that run past a
    // row are cut instead: run_on_rows_test.cpp).
    const Bytes damaged = form("ILBM", {bmhd(16, 3, 2, 0, 1), chunk("BODY", {0x03, 5, 5, 5, 5, 0x01})});
    EXPECT_EQ(loadFile(writeTemp(damaged)).result, FLT_ERR_BAD_FORMAT);
}
