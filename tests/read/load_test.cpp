// fltLoad: bands, palettes, colour orders and the pixel layouts the host gets.
#include <array>
#include <cstring>
#include <cstdlib>

#include "core/result_codes.h"
#include "tests/support/host_calls.h"

using namespace ilbm;
using namespace ilbmtest;

namespace {

class Load : public KernelResources {};

std::vector<Rgb> ramp(std::size_t n) {
    std::vector<Rgb> colors;
    for (std::size_t i = 0; i < n; ++i)
        colors.push_back({static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(2 * i), static_cast<std::uint8_t>(255 - i)});
    return colors;
}

// An image whose file row bytes are given literally (plain storage).
Bytes rawRowsImage(std::uint32_t width, std::uint32_t planes, const std::vector<Bytes>& rows,
                   std::optional<std::uint32_t> mode = std::nullopt, bool withCmap = false) {
    Bytes body;
    for (const Bytes& r : rows) append(body, r);
    std::vector<Bytes> chunks = {bmhd(width, static_cast<std::uint32_t>(rows.size()), planes)};
    if (withCmap) chunks.push_back(cmap(ramp(256)));
    if (mode) chunks.push_back(camg(*mode));
    chunks.push_back(chunk("BODY", body));
    return form("ILBM", chunks);
}

}  // namespace

TEST_F(Load, DeliversOneBandPerRowWithFirstAndLastFlags) {
    const struct {
        std::uint32_t height;
        std::vector<std::array<std::int32_t, 3>> bands;  // first row, rows, flags
    } cases[] = {
        {3, {{0, 1, 0x7}, {1, 1, 0x3}, {2, 1, 0xB}}},
        {1, {{0, 1, 0xF}}},
        {0, {}},
    };
    for (const auto& c : cases) {
        Image img = image(8, c.height, 1);
        const LoadResult load = loadFile(writeTemp(img.file()));
        ASSERT_EQ(load.result, FLT_SUCCESS) << c.height;
        ASSERT_EQ(load.bands.size(), c.bands.size()) << c.height;
        for (std::size_t i = 0; i < c.bands.size(); ++i) {
            EXPECT_EQ(load.bands[i].firstRow, c.bands[i][0]);
            EXPECT_EQ(load.bands[i].rows, c.bands[i][1]);
            EXPECT_EQ(load.bands[i].flags, c.bands[i][2]);
        }
    }
}

TEST_F(Load, CallbackAnswerOtherThanOneEndsTheLoad) {
    Image img = image(8, 3, 1);
    img.compression = 1;
    const LoadResult load = loadFile(writeTemp(img.file()), 1, /*stopAt=*/1);
    EXPECT_EQ(load.result, 0);
    EXPECT_EQ(load.bands.size(), 2u);  // row 2 is never read
}

TEST_F(Load, RefusalsLeaveTheBitmapAlone) {
    const std::string missing = tempPath("missing.iff");
    LoadResult load = loadFile(missing);
    EXPECT_EQ(load.result, FLT_ERR_FILE_OPEN);
    EXPECT_TRUE(load.bands.empty());
    EXPECT_EQ(load.bitmap.palette, -77);
    EXPECT_EQ(load.bitmap.colorOrder, -77);

    // Every header refusal reaches the host as a bad format.
    for (const Bytes& file : {form("ILBM", {bmhd(64001, 1, 1), chunk("BODY", {})}),
                              form("ILBM", {bmhd(16, 1, 16), chunk("BODY", Bytes(32, 0))}),
                              cat({form("8SVX", {chunk("VHDR", Bytes(20, 0))})}), Bytes{'L', 'I', 'S', 'T', 0, 0, 0, 4, 'I', 'L', 'B', 'M'}}) {
        load = loadFile(writeTemp(file));
        EXPECT_EQ(load.result, FLT_ERR_BAD_FORMAT);
        EXPECT_EQ(load.bitmap.palette, -77);
        EXPECT_EQ(load.bitmap.orientation, -77);
    }
}

TEST_F(Load, NullFileNameSendsNothing) {
    BitmapDescriptor bitmap{};
    LoadRequest request{};
    request.bitmap = &bitmap;
    EXPECT_EQ(fltLoad(&request), FLT_ERR_NO_FILE_NAME);
    EXPECT_EQ(kctlCalls(KCTL_ALLOC), 0);
    EXPECT_EQ(kctlCalls(KCTL_OPEN), 0);
}

TEST_F(Load, BodyCutShortDeliversTheRowsBeforeIt) {
    for (std::uint8_t compression : {0, 1}) {
        Image img = image(16, 4, 2);
        img.compression = compression;
        for (std::size_t i = 0; i < img.pixels.size(); ++i) img.pixels[i] = static_cast<std::uint32_t>(i % 4);
        Bytes body = img.bodyData();
        const std::size_t rowBytes = body.size() / 4;
        body.resize(2 * rowBytes + rowBytes / 2);  // ends inside row 2
        // At the end of the file, and followed by a chunk whose bytes would
        // make the missing rows: the rows stop at the end of the BODY.
        const Bytes after = chunk("ANNO", Bytes(body.size() * 2, 0x11));
        for (const bool followed : {false, true}) {
            std::vector<Bytes> chunks = {bmhd(16, 4, 2, 0, compression), chunk("BODY", body)};
            if (followed) chunks.push_back(after);
            const LoadResult load = loadFile(writeTemp(form("ILBM", chunks)));
            EXPECT_EQ(load.result, FLT_ERR_BAD_FORMAT) << int(compression) << " followed " << followed;
            EXPECT_EQ(load.bands.size(), 2u) << int(compression) << " followed " << followed;
        }
    }
}

// A chunky (PBM) body that ends early stops its rows too; contiguous planes
// (ACBM) that do not all lie in their ABIT are refused by the scan.
TEST_F(Load, ChunkyAndContiguousDataStopAtTheirChunk) {
    Bytes pbmBody(16 * 2, 7);
    const Bytes pbm = form("PBM ", {bmhd(16, 4, 8), chunk("BODY", pbmBody), chunk("ANNO", Bytes(64, 1))});
    const LoadResult chunky = loadFile(writeTemp(pbm));
    EXPECT_EQ(chunky.result, FLT_ERR_BAD_FORMAT);
    EXPECT_EQ(chunky.bands.size(), 2u);
    const Bytes acbm = form("ACBM", {bmhd(16, 4, 2), chunk("ABIT", Bytes(2 * 4 * 2 - 2, 0)), chunk("ANNO", Bytes(64, 1))});
    EXPECT_EQ(loadFile(writeTemp(acbm)).result, FLT_ERR_BAD_FORMAT);
}

TEST_F(Load, PalettesAndColourOrders) {
    Image planes24 = image(4, 1, 24);
    Image hamWithCmap = image(4, 1, 6);
    hamWithCmap.colors = ramp(16);
    hamWithCmap.mode = 0x800;
    Image hamGrey = image(4, 1, 6);
    hamGrey.mode = 0x800;
    Image grey8 = image(4, 1, 8);
    Image mapped4 = image(4, 1, 4);
    mapped4.colors = ramp(10);
    Image wideMap = image(4, 1, 2);
    wideMap.colors = ramp(256);

    const struct {
        const char* name;
        Image img;
        std::int32_t colorOrder, paletteSize;
    } cases[] = {
        {"24 planes", planes24, COLOR_ORDER_BGR, -1},
        {"HAM with CMAP", hamWithCmap, COLOR_ORDER_RGB, 16},
        {"HAM without CMAP", hamGrey, COLOR_ORDER_GRAY, 64},
        {"8 planes, no CMAP", grey8, COLOR_ORDER_GRAY, 256},
        {"4 planes, 10 colours", mapped4, COLOR_ORDER_RGB, 10},
        {"2 planes, 256 colours", wideMap, COLOR_ORDER_RGB, 256},
    };
    for (const auto& c : cases) {
        const LoadResult load = loadFile(writeTemp(c.img.file()));
        ASSERT_EQ(load.result, FLT_SUCCESS) << c.name;
        EXPECT_EQ(load.bitmap.colorOrder, c.colorOrder) << c.name;
        EXPECT_EQ(load.bitmap.orientation, 0) << c.name;
        EXPECT_EQ(load.paletteSize, c.paletteSize) << c.name;
        if (c.paletteSize < 0) {
            EXPECT_EQ(load.bitmap.palette, 0) << c.name;
        }
    }
}

TEST_F(Load, ColourMapEntriesComeFromTheFileTriplets) {
    Image img = image(4, 1, 1);
    img.colors = std::vector<Rgb>{{0x11, 0x22, 0x33}, {0x44, 0x55, 0x66}};
    LoadResult load = loadFile(writeTemp(img.file()));
    ASSERT_EQ(load.paletteSize, 2);
    EXPECT_EQ(load.palette[0].blue, 0x33);
    EXPECT_EQ(load.palette[0].green, 0x22);
    EXPECT_EQ(load.palette[0].red, 0x11);
    EXPECT_EQ(load.palette[1].red, 0x44);

    // A CMAP of 7 bytes is read as 8: two colours, the seventh byte ignored.
    const Bytes seven = form("ILBM", {bmhd(4, 1, 1), chunk("CMAP", {1, 2, 3, 4, 5, 6, 7}), chunk("BODY", Bytes(2, 0))});
    load = loadFile(writeTemp(seven));
    EXPECT_EQ(load.paletteSize, 2);
    // An odd length of 9 (read as 10) gives three colours.
    const Bytes nine = form("ILBM", {bmhd(4, 1, 1), chunk("CMAP", Bytes(9, 5)), chunk("BODY", Bytes(2, 0))});
    EXPECT_EQ(loadFile(writeTemp(nine)).paletteSize, 3);

    // The grey ramp runs evenly from black to white.
    load = loadFile(writeTemp(image(4, 1, 2).file()));
    ASSERT_EQ(load.paletteSize, 4);
    EXPECT_EQ(load.palette[0].red, 0);
    EXPECT_EQ(load.palette[1].green, 85);
    EXPECT_EQ(load.palette[3].blue, 255);
}

TEST_F(Load, PlaneRowsBecomePackedPixels) {
    const auto planeRows = [](std::initializer_list<Bytes> planes) {
        Bytes row;
        for (const Bytes& p : planes) append(row, p);
        return row;
    };
    Bytes eightPlanes;
    for (int k = 0; k < 8; ++k) append(eightPlanes, {0x04, 0x00});  // column 5 set in every plane
    const struct {
        const char* name;
        std::uint32_t width, planes;
        Bytes fileRow;
        Bytes expected;  // the whole host row
    } cases[] = {
        {"1 plane", 16, 1, {0x80, 0x01}, {0x80, 0x01, 0x00, 0x00}},
        {"4 planes, planes 0 and 3", 4, 4, planeRows({{0x80, 0}, {0, 0}, {0, 0}, {0x80, 0}}), {0x90, 0, 0, 0}},
        {"5 planes, 31 then 1", 2, 5, planeRows({{0xC0, 0}, {0x80, 0}, {0x80, 0}, {0x80, 0}, {0x80, 0}}), {0xF8, 0x40, 0, 0}},
        {"8 planes, spare column 5", 5, 8, eightPlanes, {0, 0, 0, 0, 0, 0xFF, 0, 0}},
        {"24 planes, red full", 1, 24,
         [] {
             Bytes r;
             for (int k = 0; k < 24; ++k) append(r, {static_cast<std::uint8_t>(k < 8 ? 0x80 : 0), 0});
             return r;
         }(),
         {0x00, 0x00, 0xFF, 0}},
        {"12 planes, no CMAP", 2, 12,
         [] {
             Bytes r;
             for (int k = 0; k < 12; ++k) append(r, {static_cast<std::uint8_t>(k == 11 || k == 0 ? 0xC0 : 0), 0});
             return r;
         }(),
         {0x80, 0x18, 0x01, 0}},
    };
    for (const auto& c : cases) {
        const LoadResult load = loadFile(writeTemp(rawRowsImage(c.width, c.planes, {c.fileRow})));
        ASSERT_EQ(load.result, FLT_SUCCESS) << c.name;
        ASSERT_EQ(load.bands.size(), 1u) << c.name;
        EXPECT_EQ(load.row(0), c.expected) << c.name;
    }
}

TEST_F(Load, HoldAndModify) {
    // Base colours: entry i has red i, green 2i, blue 255 - i; entry 1 is the one below.
    // A row starts from colour 0 (0, 0, 255), the border colour the display shows.
    std::vector<Rgb> base = ramp(64);
    base[1] = {0x20, 0x02, 0x10};
    const auto hamImage = [&](std::uint32_t planes, const std::vector<std::uint32_t>& values, bool withCmap = true) {
        Image img = image(static_cast<std::uint32_t>(values.size()), 1, planes);
        img.pixels = values;
        img.mode = 0x800;
        if (withCmap) img.colors = base;
        img.compression = 1;
        return img.file();
    };
    const struct {
        const char* name;
        Bytes file;
        std::vector<Rgb> expected;
    } cases[] = {
        {"HAM6 control 2 at the left edge modifies colour 0", hamImage(6, {0x20 | 0xA}), {{0xA0, 0, 0xFF}}},
        {"HAM6 green at the left edge keeps colour 0's red and blue", hamImage(6, {0x30 | 0x5, 0x10 | 0x1}),
         {{0, 0x50, 0xFF}, {0, 0x50, 0x1F}}},
        {"HAM without CMAP starts from grey 0", hamImage(6, {0x20 | 0x3}, false), {{0x30, 0, 0}}},
        {"HAM8 base then green", hamImage(8, {0x01, 0xC0 | 0x3F}), {{0x20, 0x02, 0x10}, {0x20, 0xFE, 0x10}}},
        {"HAM7 control 1 keeps colour 0's low bits", hamImage(7, {0x41}), {{0, 0, 0x07}}},
        {"HAM6 keeps the low bits of the left pixel", hamImage(6, {0x01, 0x10 | 0xF, 0x30 | 0x1}),
         {{0x20, 0x02, 0x10}, {0x20, 0x02, 0xF0}, {0x20, 0x12, 0xF0}}},
        {"HAM8 keeps the low two bits", hamImage(8, {0x01, 0x80 | 0x3F}), {{0x20, 0x02, 0x10}, {0xFC, 0x02, 0x10}}},
        {"HAM without CMAP takes grey bases", hamImage(6, {0x3F & 0x0F, 0x05}, false), {{255 * 15 / 63, 255 * 15 / 63, 255 * 15 / 63}, {255 * 5 / 63, 255 * 5 / 63, 255 * 5 / 63}}},
        {"HAM with 4 planes: all base colours", hamImage(4, {0x0F, 0x01}), {{15, 30, 240}, {0x20, 0x02, 0x10}}},
        // Five planes under the HAM6 constants: the top plane is control 1
        // (blue), never 2 or 3; the 4-bit value scaled to 8 bits replaces
        // blue whole.
        {"HAM5 base then blue", hamImage(5, {0x01, 0x10 | 0xC}), {{0x20, 0x02, 0x10}, {0x20, 0x02, 0xCC}}},
        {"HAM5 control 1 keeps none of blue's low bits", hamImage(5, {0x0E, 0x10 | 0x3}), {{14, 28, 241}, {14, 28, 0x33}}},
        {"HAM5 bases stop at 15", hamImage(5, {0x0F, 0x1F}), {{15, 30, 240}, {15, 30, 0xFF}}},
        {"HAM7 value 0x7F modifies blue with 6 bits", hamImage(7, {0x7F}), {{0, 0, 0xFF}}},
        {"HAM5 at the left edge replaces colour 0's blue", hamImage(5, {0x10 | 0x2}), {{0, 0, 0x22}}},
    };
    for (const auto& c : cases) {
        const LoadResult load = loadFile(writeTemp(c.file));
        ASSERT_EQ(load.result, FLT_SUCCESS) << c.name;
        const auto pixels = rowToRgb(load, 0, static_cast<std::int32_t>(c.expected.size()), 24);
        for (std::size_t x = 0; x < c.expected.size(); ++x) {
            EXPECT_EQ(pixels[x].r, c.expected[x].r) << c.name << " x=" << x;
            EXPECT_EQ(pixels[x].g, c.expected[x].g) << c.name << " x=" << x;
            EXPECT_EQ(pixels[x].b, c.expected[x].b) << c.name << " x=" << x;
        }
    }
}

// The mode word is a CAMG chunk's first four bytes whatever its length; the
// chunks after it are found after its own length. The CAMG comes before the
// CMAP, so a reader that went on right after the mode word would lose it.
TEST_F(Load, CamgOfAnyLengthGivesItsModeWordWhenItHasOne) {
    Image img = image(2, 1, 6);
    img.pixels = {0x01, 0x10 | 0xF};
    const auto withCamg = [&](const Bytes& camgData) {
        return form("ILBM", {bmhd(2, 1, 6), chunk("CAMG", camgData), cmap(ramp(64)), chunk("BODY", img.bodyData())});
    };
    const LoadResult reference = loadFile(writeTemp(withCamg({0, 0, 0x08, 0})));
    ASSERT_EQ(reference.result, FLT_SUCCESS);
    const struct {
        const char* name;
        Bytes data;
        std::int32_t bitsPerPixel;
    } cases[] = {
        {"0 bytes: no mode", {}, 6},
        {"2 bytes: no whole mode word", {0x08, 0x00}, 6},
        {"3 bytes and a pad byte", {0, 0, 0x08}, 6},
        {"4 bytes: HAM", {0, 0, 0x08, 0}, 24},
        {"8 bytes: HAM from the first four", {0, 0, 0x08, 0, 0xFF, 0xFF, 0xFF, 0xFF}, 24},
    };
    for (const auto& c : cases) {
        const std::string path = writeTemp(withCamg(c.data));
        const InfoResult info = infoFor(path);
        ASSERT_EQ(info.result, FLT_SUCCESS) << c.name;
        EXPECT_EQ(info.info.bitsPerPixel, c.bitsPerPixel) << c.name;
        const LoadResult load = loadFile(path);
        ASSERT_EQ(load.result, FLT_SUCCESS) << c.name;
        if (c.bitsPerPixel == 24) {
            ASSERT_EQ(load.bands.size(), reference.bands.size()) << c.name;
            EXPECT_EQ(load.bands[0].data, reference.bands[0].data) << c.name;
        }
    }
}

TEST_F(Load, HamBaseIndexBeyondTheColourMapIsBlack) {
    Image img = image(3, 1, 6);
    img.colors = std::vector<Rgb>{{9, 9, 9}, {200, 100, 50}};
    img.mode = 0x800;
    img.pixels = {0x01, 0x05, 0x01};  // entry 5 does not exist
    const LoadResult load = loadFile(writeTemp(img.file()));
    ASSERT_EQ(load.result, FLT_SUCCESS);
    const auto pixels = rowToRgb(load, 0, 3, 24);
    EXPECT_EQ(pixels[1].r, 0);
    EXPECT_EQ(pixels[1].g, 0);
    EXPECT_EQ(pixels[1].b, 0);
    EXPECT_EQ(pixels[2].r, 200);

    // A CMAP too short for even one colour leaves every base black.
    const Bytes tiny = form("ILBM", {bmhd(2, 1, 6), chunk("CMAP", {1, 2}), camg(0x800), chunk("BODY", Bytes(12, 0))});
    const LoadResult none = loadFile(writeTemp(tiny));
    ASSERT_EQ(none.result, FLT_SUCCESS);
    EXPECT_EQ(none.row(0)[0], 0);
}

TEST_F(Load, GreyHamBasesAreBlackWhenTheKernelFillsNoPaletteEntries) {
    // 6 planes, no CMAP: the grey base table (64 entries, 256 bytes) comes
    // from krnGetPaletteEntries. A block of that size freed just before,
    // full of other bytes, is the one the heap hands out next.
    Image img = image(4, 1, 6);
    img.mode = 0x800;
    img.pixels = {0x05, 0x0F, 0x20 | 0x8, 0x01};
    const std::string path = writeTemp(img.file());
    for (int run = 0; run < 3; ++run) {
        void* stale = std::malloc(256);
        std::memset(stale, 0xA5, 256);
        std::free(stale);
        kctlFailNth(KCTL_PALETTE_ENTRIES, 1);
        const LoadResult load = loadFile(path);
        ASSERT_EQ(load.result, FLT_SUCCESS);
        EXPECT_GE(kctlCalls(KCTL_PALETTE_ENTRIES), 1);
        const Bytes& row = load.row(0);
        EXPECT_EQ(Bytes(row.begin(), row.begin() + 12), Bytes({0, 0, 0, 0, 0, 0, 0x80, 0, 0, 0, 0, 0})) << "run " << run;
        kctlReset();
    }
}

TEST_F(Load, HamRowPaddingReachesTheHostAsZeros) {
    Image img = image(3, 2, 6);
    img.colors = std::vector<Rgb>(16, Rgb{0xFF, 0xFF, 0xFF});
    img.mode = 0x800;
    const LoadResult load = loadFile(writeTemp(img.file()));
    ASSERT_EQ(load.result, FLT_SUCCESS);
    for (std::size_t y = 0; y < 2; ++y) {
        EXPECT_EQ(Bytes(load.row(y).begin(), load.row(y).begin() + 9), Bytes(9, 0xFF));
        EXPECT_EQ(Bytes(load.row(y).begin() + 9, load.row(y).end()), Bytes(3, 0));
    }
}

TEST_F(Load, MaskPlaneChangesNothing) {
    for (std::uint32_t masking : {0u, 1u, 2u}) {
        for (std::uint8_t compression : {0, 1}) {
            Image img = image(37, 3, 5);
            img.colors = ramp(32);
            img.masking = static_cast<std::uint8_t>(masking);
            img.compression = compression;
            for (std::size_t i = 0; i < img.pixels.size(); ++i) img.pixels[i] = static_cast<std::uint32_t>((i * 7) % 32);
            Image plain = img;
            plain.masking = 0;
            plain.compression = 0;
            const LoadResult a = loadFile(writeTemp(img.file()));
            const LoadResult b = loadFile(writeTemp(plain.file()));
            ASSERT_EQ(a.result, FLT_SUCCESS);
            ASSERT_EQ(a.bands.size(), 3u);
            for (std::size_t y = 0; y < 3; ++y) EXPECT_EQ(a.row(y), b.row(y)) << masking << " " << int(compression);
        }
    }
}

TEST_F(Load, PagesOfAMultiPageFile) {
    Image first = image(16, 1, 1);
    first.pixels.assign(16, 1);
    Image second = image(16, 1, 1);
    const std::string path = writeTemp(cat({first.file(), second.file()}));
    EXPECT_EQ(loadFile(path, 0).row(0)[0], 0xFF);
    EXPECT_EQ(loadFile(path, 1).row(0)[0], 0xFF);
    EXPECT_EQ(loadFile(path, 2).row(0)[0], 0x00);
    EXPECT_EQ(loadFile(path, 9).row(0)[0], 0x00);
}

TEST_F(Load, EveryDepthRoundTripsItsValues) {
    // Pixel values through planes and back, plain and packed, at widths
    // around the 16-pixel plane word.
    for (std::uint32_t planes : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u}) {
        for (std::uint32_t width : {1u, 15u, 16u, 17u, 33u}) {
            Image img = image(width, 2, planes);
            img.colors = ramp(1u << planes);
            img.compression = width % 2 ? 1 : 0;
            for (std::size_t i = 0; i < img.pixels.size(); ++i)
                img.pixels[i] = static_cast<std::uint32_t>((i * 37 + 11) % (1u << planes));
            const LoadResult load = loadFile(writeTemp(img.file()));
            ASSERT_EQ(load.result, FLT_SUCCESS) << planes << "x" << width;
            for (std::uint32_t y = 0; y < 2; ++y) {
                const auto rgb = rowToRgb(load, y, static_cast<std::int32_t>(width), static_cast<std::int32_t>(planes));
                for (std::uint32_t x = 0; x < width; ++x) {
                    const Rgb want = (*img.colors)[img.pixels[y * width + x]];
                    EXPECT_EQ(rgb[x].r, want.r) << planes << "x" << width << " at " << x << "," << y;
                    EXPECT_EQ(rgb[x].b, want.b) << planes << "x" << width << " at " << x << "," << y;
                }
            }
        }
    }
}
