// The largest images the reader accepts: rows of 64000 pixels, 64000 rows,
// and 255 planes. Files are packed so they stay small; loads run under the
// sanitizers in the asan build, so a buffer sized from a wrapped product
// would show there as an overflow.
#include <functional>

#include "core/result_codes.h"
#include "tests/support/host_calls.h"

using namespace ilbm;
using namespace ilbmtest;

namespace {

class LargeInputs : public KernelResources {};

std::vector<Rgb> ramp(std::size_t n) {
    std::vector<Rgb> colors;
    for (std::size_t i = 0; i < n; ++i)
        colors.push_back({static_cast<std::uint8_t>(4 * i), static_cast<std::uint8_t>(255 - i), static_cast<std::uint8_t>(i)});
    return colors;
}

}  // namespace

TEST_F(LargeInputs, LongestRowsAndTallestColumnsLoadEveryPixel) {
    using Value = std::function<std::uint32_t(std::uint32_t x, std::uint32_t y)>;
    using Colour = std::function<Rgb(std::uint32_t value)>;
    const Colour grey8 = [](std::uint32_t v) { return Rgb{std::uint8_t(v), std::uint8_t(v), std::uint8_t(v)}; };
    const Colour grey1 = [](std::uint32_t v) { return v ? Rgb{255, 255, 255} : Rgb{0, 0, 0}; };
    const Colour direct = [](std::uint32_t v) { return Rgb{std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16)}; };
    const std::vector<Rgb> colors = ramp(64);
    const Colour lookup = [&colors](std::uint32_t v) { return colors[v]; };
    const struct {
        const char* name;
        std::uint32_t width, height, planes;
        bool withCmap;
        std::optional<std::uint32_t> mode;
        Value value;
        Colour colour;
        std::int32_t bitsPerPixel;
    } cases[] = {
        {"64000 x 1, 8 planes", 64000, 1, 8, false, {}, [](auto x, auto) { return (x / 512 + x / 63999) % 256; }, grey8, 8},
        {"64000 x 1, 24 planes", 64000, 1, 24, false, {}, [](auto x, auto) { return (x / 1000) * 0x030201u; }, direct, 24},
        // HAM8 values below 64 take base colours: the whole row goes through the HAM path.
        {"64000 x 1, HAM8", 64000, 1, 8, true, 0x800, [](auto x, auto) { return (x / 512 + x / 63999) % 64; }, lookup, 24},
        {"1 x 64000, 1 plane", 1, 64000, 1, false, {}, [](auto, auto y) { return (y / 3 + y / 63999) % 2; }, grey1, 1},
        {"1 x 64000, 8 planes", 1, 64000, 8, false, {}, [](auto, auto y) { return y % 256; }, grey8, 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Image img = image(c.width, c.height, c.planes);
        img.compression = 1;
        img.mode = c.mode;
        if (c.withCmap) img.colors = colors;
        for (std::uint32_t y = 0; y < c.height; ++y)
            for (std::uint32_t x = 0; x < c.width; ++x) img.pixels[std::size_t{y} * c.width + x] = c.value(x, y);
        const Bytes file = img.file();
        ASSERT_LT(file.size(), 1500000u);
        const LoadResult load = loadFile(writeTemp(file));
        ASSERT_EQ(load.result, FLT_SUCCESS);
        ASSERT_EQ(load.bands.size(), c.height);
        for (std::uint32_t y = 0; y < c.height; ++y) {
            const std::vector<Rgb> row = rowToRgb(load, y, static_cast<std::int32_t>(c.width), c.bitsPerPixel);
            for (std::uint32_t x = 0; x < c.width; ++x) {
                const Rgb want = c.colour(c.value(x, y));
                if (row[x].r != want.r || row[x].g != want.g || row[x].b != want.b) {
                    ADD_FAILURE() << "pixel " << x << "," << y << " is " << int(row[x].r) << " " << int(row[x].g)
                                  << " " << int(row[x].b) << ", wants " << int(want.r) << " " << int(want.g) << " "
                                  << int(want.b);
                    return;
                }
            }
        }
    }
}

TEST_F(LargeInputs, TwoHundredFiftyFivePlanesWithoutColourMapLoadAsWidePixels) {
    // 255 planes of 64000 pixels: file rows and host rows of 2,040,000 bytes.
    constexpr std::uint32_t width = 64000, planes = 255, planeBytes = width / 8;
    const struct {
        std::uint32_t plane, x;
    } setBits[] = {{0, 0}, {254, 0}, {100, 31999}, {7, 63999}, {254, 63999}};
    Bytes raw(std::size_t{planes} * planeBytes, 0);
    for (const auto& b : setBits) raw[std::size_t{b.plane} * planeBytes + b.x / 8] |= std::uint8_t(0x80u >> (b.x % 8));
    const Bytes file = form("ILBM", {bmhd(width, 1, planes, 0, 1), chunk("BODY", packRuns(raw))});
    ASSERT_LT(file.size(), 40000u);
    const std::string path = writeTemp(file);

    const InfoResult info = infoFor(path);
    ASSERT_EQ(info.result, FLT_SUCCESS);
    EXPECT_EQ(info.info.bitsPerPixel, 255);
    EXPECT_EQ(info.info.colorOrder, COLOR_ORDER_RGB);
    EXPECT_EQ(info.info.imageSize, 2040000u);

    const LoadResult load = loadFile(path);
    ASSERT_EQ(load.result, FLT_SUCCESS);
    EXPECT_EQ(load.bitmap.palette, 0);
    ASSERT_EQ(load.bands.size(), 1u);
    const Bytes& row = load.row(0);
    ASSERT_EQ(row.size(), 2040000u);
    // Each pixel is 255 bits, highest plane first.
    std::size_t bitsSet = 0;
    for (std::uint8_t byte : row) bitsSet += static_cast<std::size_t>(__builtin_popcount(byte));
    EXPECT_EQ(bitsSet, std::size(setBits));
    for (const auto& b : setBits) {
        const std::uint64_t bit = std::uint64_t{b.x} * planes + (planes - 1 - b.plane);
        EXPECT_TRUE(row[bit / 8] & (0x80u >> (bit % 8))) << "plane " << b.plane << " of pixel " << b.x;
    }
}

TEST_F(LargeInputs, HamWithoutPlanesIsRefusedBeforeAnyRow) {
    // 62 bytes declaring 64000 x 64000 HAM: with no plane a row takes no
    // file bytes, so the rows would be decoded from nothing, 4.1 billion
    // pixels of them. An image without planes is fine when it is not HAM.
    const Bytes ham = form("ILBM", {bmhd(64000, 64000, 0, 0, 1), camg(0x800), chunk("BODY", {0x80})});
    ASSERT_EQ(ham.size(), 62u);
    const std::string path = writeTemp(ham);
    EXPECT_EQ(infoFor(path).result, FLT_ERR_BAD_FORMAT);
    const LoadResult load = loadFile(path);
    EXPECT_EQ(load.result, FLT_ERR_BAD_FORMAT);
    EXPECT_TRUE(load.bands.empty());

    const LoadResult plain = loadFile(writeTemp(form("ILBM", {bmhd(64000, 3, 0, 0, 1), chunk("BODY", {0x80})})));
    EXPECT_EQ(plain.result, FLT_SUCCESS);
    EXPECT_EQ(plain.bands.size(), 3u);
}
