// FORM RGFX through fltInfo and fltLoad: chunky bytes through the RCOL
// table, RGB triples, rows of exactly their pixels' bytes; the layouts and
// compressions refused, damaged chunks, and the FORM length that leaves
// out chunks which end the file.
#include <cstring>

#include "core/result_codes.h"
#include "tests/support/host_calls.h"
#include "tests/support/rgfx_builder.h"

using namespace ilbm;
using namespace ilbmtest;

namespace {

class RgfxForm : public KernelResources {};

std::vector<Rgb> table(std::size_t n) {
    std::vector<Rgb> colors;
    for (std::size_t i = 0; i < n; ++i)
        colors.push_back({static_cast<std::uint8_t>(i * 7 + 3), static_cast<std::uint8_t>(255 - i),
                          static_cast<std::uint8_t>(i * 13)});
    return colors;
}

// An odd width, so that rows padded to words or longs would show.
RgfxImage chunky(std::uint32_t width = 5, std::uint32_t height = 3) {
    RgfxImage img;
    img.width = width;
    img.height = height;
    img.colors = table(256);
    for (std::uint32_t i = 0; i < width * height; ++i) img.pixels.push_back(static_cast<std::uint8_t>(i * 37 + 11));
    return img;
}

RgfxImage triples(std::uint32_t width = 5, std::uint32_t height = 2) {
    RgfxImage img;
    img.width = width;
    img.height = height;
    img.bitmapType = 2;
    img.depth = 24;
    img.pixelBits = 24;
    img.colors = table(256);
    for (std::uint32_t i = 0; i < 3 * width * height; ++i) img.pixels.push_back(static_cast<std::uint8_t>(i * 29 + 5));
    return img;
}

Bytes withFormLength(Bytes file, std::uint32_t length) {
    file[4] = static_cast<std::uint8_t>(length >> 24);
    file[5] = static_cast<std::uint8_t>(length >> 16);
    file[6] = static_cast<std::uint8_t>(length >> 8);
    file[7] = static_cast<std::uint8_t>(length);
    return file;
}

std::uint32_t formLength(const Bytes& file) {
    return static_cast<std::uint32_t>(file[4]) << 24 | file[5] << 16 | file[6] << 8 | file[7];
}

void expectChunkyPixels(const std::string& path, const RgfxImage& img, const std::string& what) {
    const InfoResult info = infoFor(path);
    ASSERT_EQ(info.result, FLT_SUCCESS) << what;
    EXPECT_EQ(info.info.width, static_cast<std::int32_t>(img.width)) << what;
    EXPECT_EQ(info.info.height, static_cast<std::int32_t>(img.height)) << what;
    EXPECT_EQ(info.info.bitsPerPixel, 8) << what;
    EXPECT_EQ(info.info.colorOrder, COLOR_ORDER_RGB) << what;
    EXPECT_STREQ(info.info.compressionName, "No Compression") << what;
    const LoadResult load = loadFile(path);
    ASSERT_EQ(load.result, FLT_SUCCESS) << what;
    ASSERT_EQ(load.paletteSize, 256) << what;
    for (std::size_t i = 0; i < 256; ++i) {
        EXPECT_EQ(load.palette[i].red, img.colors[i].r) << what << " colour " << i;
        EXPECT_EQ(load.palette[i].green, img.colors[i].g) << what << " colour " << i;
        EXPECT_EQ(load.palette[i].blue, img.colors[i].b) << what << " colour " << i;
    }
    ASSERT_EQ(load.bands.size(), img.height) << what;
    for (std::size_t y = 0; y < img.height; ++y)
        for (std::size_t x = 0; x < img.width; ++x)
            EXPECT_EQ(load.row(y)[x], img.pixels[y * img.width + x]) << what << " at " << x << ", " << y;
}

}  // namespace

TEST_F(RgfxForm, ChunkyBytesAreIndicesOfTheColourTable) {
    // Depths below 8 still store a byte a pixel; chunks between the table
    // and the body (odd lengths with their pad bytes) are stepped over.
    RgfxImage plain = chunky();
    RgfxImage shallow = chunky(7, 2);
    shallow.depth = 4;
    for (auto& v : shallow.pixels) v &= 0x0F;
    RgfxImage annotated = chunky(3, 3);
    annotated.extraChunks = {chunk("ANNO", Bytes{'a', 'b', 'c'}), chunk("RFLG", Bytes(8, 0)),
                             chunk("XMP0", Bytes(11, 'x'))};
    for (const auto& [img, what] : {std::pair{plain, "5 x 3"}, {shallow, "depth 4"}, {annotated, "extra chunks"}})
        expectChunkyPixels(writeTemp(img.file(), "chunky.iff"), img, what);
}

TEST_F(RgfxForm, ChunkyBytesWithoutATableAreGreyLevels) {
    RgfxImage img = chunky();
    img.withTable = false;
    const std::string path = writeTemp(img.file());
    const InfoResult info = infoFor(path);
    ASSERT_EQ(info.result, FLT_SUCCESS);
    EXPECT_EQ(info.info.colorOrder, COLOR_ORDER_GRAY);
    const LoadResult load = loadFile(path);
    ASSERT_EQ(load.result, FLT_SUCCESS);
    ASSERT_EQ(load.paletteSize, 256);
    EXPECT_EQ(load.palette[200].red, 200);
    EXPECT_EQ(load.palette[200].blue, 200);
    EXPECT_EQ(load.row(1)[2], img.pixels[7]);
}

TEST_F(RgfxForm, AShortTableGivesItsWholeColours) {
    RgfxImage img = chunky();
    Bytes rcol = img.table();
    rcol.resize(8 + 3 * 16 + 2);  // 16 colours and part of a 17th
    img.withTable = false;
    img.extraChunks = {chunk("RCOL", rcol)};
    const LoadResult load = loadFile(writeTemp(img.file()));
    ASSERT_EQ(load.result, FLT_SUCCESS);
    ASSERT_EQ(load.paletteSize, 16);
    EXPECT_EQ(load.palette[15].green, img.colors[15].g);
}

TEST_F(RgfxForm, TriplesAreTrueColourWhateverTheTable) {
    const RgfxImage img = triples();
    const std::string path = writeTemp(img.file());
    const InfoResult info = infoFor(path);
    ASSERT_EQ(info.result, FLT_SUCCESS);
    EXPECT_EQ(info.info.bitsPerPixel, 24);
    EXPECT_EQ(info.info.width, 5);
    const LoadResult load = loadFile(path);
    ASSERT_EQ(load.result, FLT_SUCCESS);
    EXPECT_EQ(load.paletteSize, -1);
    ASSERT_EQ(load.bands.size(), 2u);
    for (std::size_t y = 0; y < 2; ++y) {
        const auto row = rowToRgb(load, y, 5, 24);
        for (std::size_t x = 0; x < 5; ++x) {
            const std::size_t at = 3 * (y * 5 + x);
            EXPECT_EQ(row[x].r, img.pixels[at]) << x << ", " << y;
            EXPECT_EQ(row[x].g, img.pixels[at + 1]) << x << ", " << y;
            EXPECT_EQ(row[x].b, img.pixels[at + 2]) << x << ", " << y;
        }
    }
}

TEST_F(RgfxForm, LayoutsAndCompressionsNotReadAreRefused) {
    struct Case {
        const char* what;
        RgfxImage img;
        std::int32_t info, load;
    };
    // fltLoad gives every failure of the header's scan as damage, as for
    // every form; fltInfo says what it was.
    std::vector<Case> cases;
    const auto add = [&cases](const char* what, RgfxImage img, std::int32_t info, std::int32_t load) {
        cases.push_back({what, std::move(img), info, load});
    };
    RgfxImage planar = chunky(8, 2);
    planar.bitmapType = 0;
    add("planar bytes", planar, FLT_ERR_UNSUPPORTED, FLT_ERR_BAD_FORMAT);
    RgfxImage unknownType = chunky();
    unknownType.bitmapType = 3;
    add("a type beyond the three", unknownType, FLT_ERR_UNSUPPORTED, FLT_ERR_BAD_FORMAT);
    RgfxImage aligned = chunky();
    aligned.bytesPerLine = 6;
    aligned.pixels.resize(18);
    add("rows padded past their pixels", aligned, FLT_ERR_UNSUPPORTED, FLT_ERR_BAD_FORMAT);
    RgfxImage wideBytes = chunky();
    wideBytes.pixelBits = 16;
    add("chunky pixels of 16 bits", wideBytes, FLT_ERR_UNSUPPORTED, FLT_ERR_BAD_FORMAT);
    RgfxImage noDepth = chunky();
    noDepth.depth = 0;
    add("depth 0", noDepth, FLT_ERR_UNSUPPORTED, FLT_ERR_BAD_FORMAT);
    RgfxImage argb = triples();
    argb.depth = 32;
    argb.pixelBits = 32;
    argb.bytesPerLine = 20;
    add("triples of 32 bits", argb, FLT_ERR_UNSUPPORTED, FLT_ERR_BAD_FORMAT);
    // Described, but its rows are not decoded.
    RgfxImage packed = chunky();
    packed.compression = 1;
    add("XPK", packed, FLT_SUCCESS, FLT_ERR_UNSUPPORTED);
    RgfxImage packedTriples = triples();
    packedTriples.compression = 7;
    add("an unknown compression", packedTriples, FLT_SUCCESS, FLT_ERR_UNSUPPORTED);
    RgfxImage huge = chunky(64001, 1);
    huge.pixels.clear();
    add("64001 wide", huge, FLT_ERR_IMAGE_TOO_LARGE, FLT_ERR_BAD_FORMAT);
    for (const Case& c : cases) {
        const std::string path = writeTemp(c.img.file(), "refused.iff");
        EXPECT_EQ(infoFor(path).result, c.info) << c.what;
        const LoadResult load = loadFile(path);
        EXPECT_EQ(load.result, c.load) << c.what;
        EXPECT_TRUE(load.bands.empty()) << c.what;
    }
    RgfxImage packed2 = chunky();
    packed2.compression = 1;
    EXPECT_STREQ(infoFor(writeTemp(packed2.file())).info.compressionName, "XPK");
}

TEST_F(RgfxForm, DamagedChunksAreDamage) {
    const RgfxImage good = chunky();
    const Bytes header = good.header();
    Bytes noPixels = header;
    std::memset(noPixels.data() + 8, 0, 4);  // width 0
    RgfxImage shortBody = chunky();
    shortBody.pixels.pop_back();
    struct Case {
        const char* what;
        Bytes file;
        std::int32_t info, load;
    };
    const Case cases[] = {
        {"no RGHD", form("RGFX", {chunk("RCOL", good.table()), chunk("RBOD", good.pixels)}), FLT_ERR_BAD_FORMAT,
         FLT_ERR_BAD_FORMAT},
        {"an RGHD cut short",
         form("RGFX", {chunk("RGHD", Bytes(header.begin(), header.begin() + 48)), chunk("RBOD", good.pixels)}),
         FLT_ERR_BAD_FORMAT, FLT_ERR_BAD_FORMAT},
        {"an RGHD of no pixels", form("RGFX", {chunk("RGHD", noPixels), chunk("RBOD", good.pixels)}),
         FLT_ERR_BAD_FORMAT, FLT_ERR_BAD_FORMAT},
        {"the RBOD before the RGHD", form("RGFX", {chunk("RBOD", good.pixels), chunk("RGHD", header)}),
         FLT_ERR_BAD_FORMAT, FLT_ERR_BAD_FORMAT},
        {"no RBOD", form("RGFX", {chunk("RGHD", header), chunk("RCOL", good.table())}), FLT_ERR_BAD_FORMAT,
         FLT_ERR_BAD_FORMAT},
        {"an RCOL without a colour",
         form("RGFX", {chunk("RGHD", header), chunk("RCOL", Bytes(10, 0)), chunk("RBOD", good.pixels)}),
         FLT_ERR_BAD_FORMAT, FLT_ERR_BAD_FORMAT},
        {"a chunk running past the form",
         form("RGFX", {chunk("RGHD", header), chunkWithLength("RBOD", 100, good.pixels)}), FLT_ERR_BAD_FORMAT,
         FLT_ERR_BAD_FORMAT},
        // Described; the last row is missing a byte.
        {"an RBOD a byte short", shortBody.file(), FLT_SUCCESS, FLT_ERR_BAD_FORMAT},
    };
    for (const Case& c : cases) {
        const std::string path = writeTemp(c.file, "damaged.iff");
        EXPECT_EQ(infoFor(path).result, c.info) << c.what;
        EXPECT_EQ(loadFile(path).result, c.load) << c.what;
    }
}

// A writer that leaves its last-added chunks out of the FORM's length: the
// chunks, ending the file exactly, say where the form ends. Nothing else
// of the outer length check changes.
TEST_F(RgfxForm, AFormLengthShortOfItsChunksIsTakenToTheFileEnd) {
    RgfxImage img = chunky();
    img.extraChunks = {chunk("RFLG", Bytes(8, 0)), chunk("RDIP", Bytes(4, 0))};
    const Bytes whole = img.file();
    const std::uint32_t stated = formLength(whole);
    // The two chunks the writer leaves out, 16 + 12 bytes.
    const Bytes leftOut = withFormLength(whole, stated - 28);
    expectChunkyPixels(writeTemp(leftOut, "short.iff"), img, "28 bytes left out");
    // Short by less than the chunk it cuts.
    expectChunkyPixels(writeTemp(withFormLength(whole, stated - 2), "short.iff"), img, "2 bytes left out");

    Bytes trailing = whole;
    trailing.insert(trailing.end(), {1, 2, 3});
    Bytes trailingChunk = whole;
    append(trailingChunk, chunk("JUNK", Bytes(4, 0)));
    Bytes lastPadMissing = withFormLength(whole, stated - 28);
    lastPadMissing.pop_back();  // the RBOD of 15 bytes loses its pad byte
    Bytes ilbmCut = image(5, 3, 8).file();
    ilbmCut = withFormLength(ilbmCut, formLength(ilbmCut) - 2);
    struct Case {
        const char* what;
        Bytes file;
        std::int32_t code;
    };
    const Case cases[] = {
        // The stated length fills the file; bytes after it are no chunk.
        {"3 bytes after the form", trailing, FLT_ERR_BAD_FORMAT},
        // A whole chunk after the form's stated end is more after a whole
        // form: only a length that cuts a chunk is taken to the file's end.
        {"a chunk after the form's length", trailingChunk, FLT_ERR_BAD_FORMAT},
        {"a length of 4, before the first chunk", withFormLength(whole, 4), FLT_ERR_BAD_FORMAT},
        {"chunks that end short of the file", withFormLength(trailing, stated - 28), FLT_ERR_BAD_FORMAT},
        {"a last chunk without its pad byte", lastPadMissing, FLT_ERR_BAD_FORMAT},
        {"a length past the file", withFormLength(whole, stated + 2), FLT_ERR_BAD_FORMAT},
        {"an ILBM whose length cuts its BODY", ilbmCut, FLT_ERR_BAD_FORMAT},
    };
    for (const Case& c : cases) {
        const std::string path = writeTemp(c.file, "length.iff");
        EXPECT_EQ(infoFor(path).result, c.code) << c.what;
        EXPECT_EQ(loadFile(path).result, c.code) << c.what;
    }
}
