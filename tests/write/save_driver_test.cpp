// fltSave's refusals, the conversion callbacks, the flags word and the
// bitmap's orientation.
#include <gtest/gtest.h>

#include "core/result_codes.h"
#include "tests/support/save_checks.h"

using namespace ilbm;

namespace ilbmtest {
namespace {

class SaveDriver : public KernelResources {};

bool exists(const std::string& path) { return !readFile(path).empty(); }

struct Refusal {
    const char* name;
    std::int32_t bitmapBits, width, height, writeBits, expected;
};

TEST_F(SaveDriver, RefusesBitmapsAndDepthsItCannotWriteBeforeTouchingAnything) {
    const std::vector<Refusal> cases = {
        {"16-bit bitmap", 16, 8, 8, 16, FLT_ERR_BAD_BPP},
        {"32-bit bitmap", 32, 8, 8, 24, FLT_ERR_BAD_BPP},
        {"0-bit bitmap", 0, 8, 8, 1, FLT_ERR_BAD_BPP},
        {"65536 wide", 8, 65536, 1, 8, FLT_ERR_IMAGE_TOO_LARGE},
        {"65536 high", 8, 1, 65536, 8, FLT_ERR_IMAGE_TOO_LARGE},
        {"negative width", 8, -1, 1, 8, FLT_ERR_IMAGE_TOO_LARGE},
        {"writes 16 bits", 8, 8, 8, 16, FLT_ERR_BAD_BPP},
        {"writes 0 bits", 8, 8, 8, 0, FLT_ERR_BAD_BPP},
        {"writes 9 bits", 8, 8, 8, 9, FLT_ERR_BAD_BPP},
        {"width 0", 8, 0, 4, 8, FLT_ERR_UNSUPPORTED},
    };
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.name);
        HostBitmap bitmap = makeBitmap(1, 1, 8, {0});
        bitmap.descriptor.bitsPerPixel = c.bitmapBits;
        bitmap.descriptor.width = c.width;
        bitmap.descriptor.height = c.height;
        bitmap.descriptor.orientation = ORIENTATION_BOTTOM_UP;
        TestHost host;
        const std::string path = tempPath("refused.iff");
        SaveOptions options;
        options.bitsPerPixel = c.writeBits;
        std::uint32_t flags = 0;
        kctlReset();
        EXPECT_EQ(saveBitmap(path, bitmap, host, options, &flags), c.expected);
        EXPECT_EQ(host.begins + host.ends, 0);
        EXPECT_EQ(kctlCalls(KCTL_ALLOC) + kctlCalls(KCTL_OPEN), 0);
        EXPECT_EQ(bitmap.descriptor.orientation, ORIENTATION_BOTTOM_UP);
        EXPECT_FALSE(exists(path));
    }
}

TEST_F(SaveDriver, RefusesANullFileName) {
    HostBitmap bitmap = makeBitmap(4, 1, 1, {0, 1, 0, 1});
    TestHost host;
    kctlReset();
    EXPECT_EQ(saveBitmapNamed(nullptr, bitmap, host, {}), FLT_ERR_NO_FILE_NAME);
    EXPECT_EQ(host.begins, 0);
    EXPECT_EQ(kctlCalls(KCTL_ALLOC), 0);
}

TEST_F(SaveDriver, NoMemoryForStateOrWorkBufferCallsNoCallback) {
    for (int nth : {1, 2}) {
        HostBitmap bitmap = makeBitmap(4, 1, 24, {0, 1, 0, 1});
        TestHost host;
        std::uint32_t flags = 0;
        const std::string path = tempPath("nomem.iff");
        SaveOptions options;
        kctlFailNth(KCTL_ALLOC, nth);
        EXPECT_EQ(saveBitmap(path, bitmap, host, options, &flags), FLT_ERR_NO_MEMORY) << nth;
        EXPECT_EQ(host.begins + host.ends, 0);
        EXPECT_EQ(flags, 0u) << "flags word unchanged";
        EXPECT_FALSE(exists(path));
        kctlReset();
    }
}

TEST_F(SaveDriver, UnknownFormatIsRefusedAfterTheConversionBegan) {
    HostBitmap bitmap = makeBitmap(4, 2, 8, {1, 2, 3, 4, 5, 6, 7, 8}, ORIENTATION_BOTTOM_UP);
    const Bytes rowsBefore = bitmap.rows;
    TestHost host;
    SaveOptions options;
    options.formatId = 113;
    const std::string path = tempPath("113.iff");
    kctlReset();
    EXPECT_EQ(saveBitmap(path, bitmap, host, options), FLT_ERR_UNSUPPORTED);
    EXPECT_EQ(host.begins, 1);
    EXPECT_EQ(host.ends, 1);
    EXPECT_FALSE(host.endMisused);
    EXPECT_EQ(kctlCalls(KCTL_OPEN), 0);
    EXPECT_EQ(bitmap.descriptor.orientation, ORIENTATION_BOTTOM_UP);
    EXPECT_EQ(bitmap.rows, rowsBefore);
}

TEST_F(SaveDriver, FailingBeginConversionOpensNoFileAndStillEnds) {
    HostBitmap bitmap = makeBitmap(4, 2, 8, {1, 2, 3, 4, 5, 6, 7, 8}, ORIENTATION_BOTTOM_UP);
    TestHost host;
    host.beginAnswer = -55;
    const std::string path = tempPath("begin.iff");
    EXPECT_EQ(saveBitmap(path, bitmap, host, {}), -55);
    EXPECT_EQ(host.ends, 1);
    EXPECT_FALSE(host.endMisused);
    EXPECT_FALSE(exists(path));
    EXPECT_EQ(bitmap.descriptor.orientation, ORIENTATION_BOTTOM_UP);
}

TEST_F(SaveDriver, FailingConvertRowsEndsTheSaveWithItsAnswer) {
    for (std::int32_t answer : {0, -3, 7}) {
        const TestImage image = testImage(9, 4, 3, 11);
        HostBitmap bitmap = makeBitmap(image.width, image.height, image.bitsPerPixel, image.values,
                                       ORIENTATION_BOTTOM_UP);
        TestHost host;
        host.colors = image.colors;
        host.failConvertAtRow = 2;
        host.convertAnswer = answer;
        EXPECT_EQ(saveBitmap(tempPath("convert.iff"), bitmap, host, {}), answer);
        EXPECT_EQ(host.converts, 3);
        EXPECT_EQ(host.ends, 1);
        EXPECT_EQ(bitmap.descriptor.orientation, ORIENTATION_BOTTOM_UP);
    }
}

TEST_F(SaveDriver, BottomUpBitmapIsSavedTopRowFirstAndGetsItsOrderBack) {
    const TestImage image = testImage(23, 5, 6, 12);
    HostBitmap bitmap = makeBitmap(image.width, image.height, image.bitsPerPixel, image.values,
                                   ORIENTATION_BOTTOM_UP);
    const Bytes rowsBefore = bitmap.rows;
    TestHost host;
    host.colors = image.colors;
    const std::string path = tempPath("bottomup.iff");
    ASSERT_EQ(saveBitmap(path, bitmap, host, {}), 1);
    EXPECT_TRUE(host.orientationDuringSave);
    EXPECT_EQ(bitmap.descriptor.orientation, ORIENTATION_BOTTOM_UP);
    EXPECT_EQ(bitmap.rows, rowsBefore);
    EXPECT_EQ(pageDiffers(path, 1, image), "");
}

TEST_F(SaveDriver, FlagsWordKeepsThe24BitBitAndReachesTheCallbacks) {
    struct Case {
        std::int32_t bits;
        std::uint32_t flagsIn, flagsOut;
    };
    for (const Case c : {Case{24, 0x20, 0x1020}, Case{8, 0x20, 0x20}, Case{8, 0x1000, 0x1000}}) {
        const TestImage image = testImage(5, 2, c.bits, 13);
        TestHost host;
        host.colors = image.colors;
        HostBitmap bitmap = makeBitmap(image.width, image.height, image.bitsPerPixel, image.values);
        SaveOptions options;
        options.flags = c.flagsIn;
        std::uint32_t flags = 0;
        ASSERT_EQ(saveBitmap(tempPath("flags.iff"), bitmap, host, options, &flags), 1);
        EXPECT_EQ(flags, c.flagsOut);
        EXPECT_EQ(host.flagsAtConvert, c.flagsOut);
        EXPECT_EQ(host.bitsAsked, c.bits);
    }
}

TEST_F(SaveDriver, SingleImageSaveReplacesAnExistingFileAndIgnoresPlacement) {
    const std::string path = tempPath("replace.iff");
    writeBytes(path, Bytes(5000, 0xAB));
    const TestImage image = testImage(30, 6, 5, 14);
    SaveOptions options;
    options.placementFlags = PLACE_INSERT | PLACE_REPLACE;
    options.placementPage = 1;
    ASSERT_EQ(saveImage(path, image, options), 1);
    EXPECT_EQ(pageDiffers(path, 1, image), "");
    const Bytes file = readFile(path);
    EXPECT_EQ(file.size() - 8, static_cast<std::size_t>(file[4]) << 24 | file[5] << 16 | file[6] << 8 | file[7]);
}

TEST_F(SaveDriver, MultiPageFileThatCannotBeOpenedForWritingIsNotEmptied) {
    const std::string path = tempPath("locked.iff");
    const TestImage image = testImage(20, 3, 4, 3);
    SaveOptions options;
    options.formatId = FMT_ILBM_CAT;
    ASSERT_EQ(saveImage(path, image, options), 1);
    const Bytes before = readFile(path);
    // The open for reading and writing fails although the file is there.
    kctlReset();
    kctlFailNth(KCTL_OPEN, 1);
    EXPECT_EQ(saveImage(path, image, options), FLT_ERR_FILE_CREATE);
    EXPECT_EQ(readFile(path), before);
}

}  // namespace
}  // namespace ilbmtest
