// The bytes fltSave writes: header, colour map, body and lengths.
#include <gtest/gtest.h>

#include "tests/support/save_checks.h"

namespace ilbmtest {
namespace {

class SavedBytes : public KernelResources {};

Bytes slice(const Bytes& bytes, std::size_t from, std::size_t count) {
    return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(from),
                 bytes.begin() + static_cast<std::ptrdiff_t>(from + count));
}

std::uint32_t be32(const Bytes& bytes, std::size_t at) {
    return static_cast<std::uint32_t>(bytes[at]) << 24 | static_cast<std::uint32_t>(bytes[at + 1]) << 16 |
           static_cast<std::uint32_t>(bytes[at + 2]) << 8 | bytes[at + 3];
}

Bytes text(const char* id) { return Bytes(id, id + 4); }

TEST_F(SavedBytes, HeaderOf320By200At4Bits) {
    const std::string path = tempPath("320x200.iff");
    ASSERT_EQ(saveImage(path, testImage(320, 200, 4, 1)), 1);
    const Bytes file = readFile(path);
    ASSERT_GE(file.size(), 40u);
    EXPECT_EQ(slice(file, 0, 4), text("FORM"));
    EXPECT_EQ(be32(file, 4), file.size() - 8);
    EXPECT_EQ(slice(file, 8, 4), text("ILBM"));
    EXPECT_EQ(slice(file, 12, 4), text("BMHD"));
    EXPECT_EQ(be32(file, 16), 20u);
    const Bytes bmhd = {0x01, 0x40, 0x00, 0xC8, 0x00, 0x00, 0x00, 0x00, 0x04, 0x00,
                        0x01, 0x00, 0x00, 0x00, 0x01, 0x01, 0x01, 0x40, 0x00, 0xC8};
    EXPECT_EQ(slice(file, 20, 20), bmhd);
    EXPECT_EQ(slice(file, 40, 4), text("CMAP"));
    EXPECT_EQ(be32(file, 44), 48u);
    EXPECT_EQ(slice(file, 96, 4), text("BODY"));
}

TEST_F(SavedBytes, PixelsAreSquareWhateverThePictureShape) {
    // The aspect bytes are those of one pixel: a plain save says nothing of
    // the display, so every shape of picture is written 1:1.
    for (const auto& [width, height] : {std::pair{640, 480}, std::pair{320, 200}, std::pair{1000, 999},
                                        std::pair{65535, 1}, std::pair{7, 0}}) {
        const std::string path = tempPath("aspect.iff");
        ASSERT_EQ(saveImage(path, testImage(width, height, 1, 2)), 1);
        const Bytes file = readFile(path);
        EXPECT_EQ(file[20 + 14], 1) << width << "x" << height;
        EXPECT_EQ(file[20 + 15], 1) << width << "x" << height;
    }
}

TEST_F(SavedBytes, SixteenByOneAtOneBitIsThe66ByteFile) {
    TestImage image = testImage(16, 1, 1, 3);
    image.values.assign(16, 0);
    for (int x = 0; x < 8; ++x) image.values[static_cast<std::size_t>(x)] = 1;  // host row FF 00 ...
    image.colors = {{0x10, 0x20, 0x30, 0}, {0xA0, 0xB0, 0xC0, 0}};
    const std::string path = tempPath("16x1.iff");
    ASSERT_EQ(saveImage(path, image), 1);
    const Bytes file = readFile(path);
    ASSERT_EQ(file.size(), 66u);
    EXPECT_EQ(be32(file, 4), 58u);
    // CMAP: red, green, blue per colour.
    EXPECT_EQ(slice(file, 40, 14), (Bytes{'C', 'M', 'A', 'P', 0, 0, 0, 6, 0x30, 0x20, 0x10, 0xC0, 0xB0, 0xA0}));
    // Three bytes of data, then the pad byte no length counts but the FORM's.
    EXPECT_EQ(slice(file, 54, 12), (Bytes{'B', 'O', 'D', 'Y', 0, 0, 0, 3, 0x01, 0xFF, 0x00, 0x00}));
}

TEST_F(SavedBytes, EachPlaneRowIsPackedOnItsOwn) {
    // An all-zero 16-pixel row at 8 bits: eight plane rows of two zero
    // bytes, each a run of its own rather than one run across the row.
    TestImage image = testImage(16, 1, 8, 4);
    image.values.assign(16, 0);
    const std::string path = tempPath("zero8.iff");
    ASSERT_EQ(saveImage(path, image), 1);
    const Bytes file = readFile(path);
    const std::size_t body = 40 + 8 + 768;
    ASSERT_EQ(file.size(), body + 8 + 16);
    EXPECT_EQ(slice(file, body, 8), (Bytes{'B', 'O', 'D', 'Y', 0, 0, 0, 16}));
    Bytes runs;
    for (int k = 0; k < 8; ++k) runs.insert(runs.end(), {0xFF, 0x00});
    EXPECT_EQ(slice(file, body + 8, 16), runs);
}

TEST_F(SavedBytes, ColourMapSizeFollowsTheDepthWritten) {
    struct Case {
        std::int32_t bitmapBits, writeBits;
        std::size_t cmapBytes;  // 0: no CMAP
    };
    for (const Case c : {Case{1, 1, 6}, Case{8, 8, 768}, Case{24, 24, 0}, Case{8, 4, 48}}) {
        const std::string path = tempPath("cmap.iff");
        TestImage image = testImage(20, 3, c.bitmapBits, 5);
        SaveOptions options;
        options.bitsPerPixel = c.writeBits;
        ASSERT_EQ(saveImage(path, image, options), 1);
        const Bytes file = readFile(path);
        EXPECT_EQ(file[20 + 8], c.writeBits) << "planes";
        if (c.cmapBytes == 0) {
            EXPECT_EQ(slice(file, 40, 4), text("BODY"));
            continue;
        }
        EXPECT_EQ(slice(file, 40, 4), text("CMAP"));
        EXPECT_EQ(be32(file, 44), c.cmapBytes);
        EXPECT_EQ(slice(file, 48 + c.cmapBytes, 4), text("BODY"));
    }
}

TEST_F(SavedBytes, DepthWrittenIsTheRequestedOne) {
    TestImage image = testImage(21, 4, 8, 6);
    const std::string path = tempPath("8to4.iff");
    SaveOptions options;
    options.bitsPerPixel = 4;
    ASSERT_EQ(saveImage(path, image, options), 1);
    TestImage expected = image;
    expected.bitsPerPixel = 4;
    for (auto& v : expected.values) v &= 0xF;
    expected.colors.resize(16);
    EXPECT_EQ(pageDiffers(path, 1, expected), "");
}

TEST_F(SavedBytes, HeightZeroGivesAnEmptyBody) {
    const std::string path = tempPath("h0.iff");
    TestHost host;
    ASSERT_EQ(saveImage(path, testImage(7, 0, 2, 7), {}, &host), 1);
    EXPECT_EQ(host.converts, 0);
    const Bytes file = readFile(path);
    ASSERT_EQ(file.size(), 40u + 8 + 12 + 8);
    EXPECT_EQ(slice(file, 60, 8), (Bytes{'B', 'O', 'D', 'Y', 0, 0, 0, 0}));
    EXPECT_EQ(be32(file, 4), file.size() - 8);
}

TEST_F(SavedBytes, OddBodyGetsAPadByteThatOnlyTheFormCounts) {
    // 16 x 1 at 1 bit with pixels all different from the next: a literal
    // of 2 bytes, so the body has 3 bytes and one pad byte.
    TestImage image = testImage(16, 1, 1, 8);
    for (int x = 0; x < 16; ++x) image.values[static_cast<std::size_t>(x)] = x < 8 ? (x % 2) : 0;
    const std::string path = tempPath("pad.iff");
    ASSERT_EQ(saveImage(path, image), 1);
    const Bytes file = readFile(path);
    EXPECT_EQ(file.size() % 2, 0u);
    EXPECT_EQ(be32(file, 58), 3u);
    EXPECT_EQ(file.size(), 62u + 4);
    EXPECT_EQ(file.back(), 0);
    EXPECT_EQ(be32(file, 4), file.size() - 8);
}

}  // namespace
}  // namespace ilbmtest
