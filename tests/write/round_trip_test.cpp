// Images saved with fltSave read back the same through fltLoad and through
// an independent reader (netpbm's ilbmtoppm), at every depth written.
#include <gtest/gtest.h>

#include "tests/support/save_checks.h"

namespace ilbmtest {
namespace {

struct Shape {
    std::int32_t bits, width, height;
};

std::vector<Shape> shapes() {
    std::vector<Shape> out;
    for (std::int32_t bits : {1, 2, 3, 4, 5, 6, 7, 8, 24})
        for (std::int32_t width : {1, 16, 37, 160, 301}) out.push_back({bits, width, width == 1 ? 5 : 7});
    return out;
}

class RoundTrip : public KernelResources {};

TEST_F(RoundTrip, FltLoadGivesBackPixelsAndColours) {
    std::uint32_t seed = 100;
    for (const Shape s : shapes()) {
        SCOPED_TRACE(std::to_string(s.width) + " wide at " + std::to_string(s.bits) + " bits");
        const TestImage image = testImage(s.width, s.height, s.bits, seed++);
        const std::string path = tempPath("round.iff");
        TestHost host;
        ASSERT_EQ(saveImage(path, image, {}, &host), 1);
        EXPECT_EQ(host.begins, 1);
        EXPECT_EQ(host.ends, 1);
        EXPECT_EQ(host.converts, s.height);
        EXPECT_EQ(pageDiffers(path, 1, image), "");
        const InfoResult info = infoFor(path);
        EXPECT_EQ(info.info.formatId, FMT_ILBM);
        EXPECT_STREQ(info.info.compressionName, "Run Length");
        EXPECT_EQ(readFile(path).size() % 2, 0u);
    }
}

TEST_F(RoundTrip, IlbmtoppmDecodesTheSameColours) {
    std::uint32_t seed = 300;
    for (const Shape s : shapes()) {
        SCOPED_TRACE(std::to_string(s.width) + " wide at " + std::to_string(s.bits) + " bits");
        const TestImage image = testImage(s.width, s.height, s.bits, seed++);
        const std::string path = tempPath("peer.iff");
        ASSERT_EQ(saveImage(path, image), 1);
        EXPECT_EQ(peerDecodeDiffers(path, image), "");
    }
}

TEST_F(RoundTrip, PlaneCrossingRunsDecodeWithIlbmtoppm) {
    // Whole rows of one value: at every depth the runs of one plane row
    // would run on into the next if the row were packed as one stream.
    for (std::int32_t bits : {2, 5, 8, 24}) {
        TestImage image = testImage(48, 3, bits, 9);
        image.values.assign(image.values.size(), 0);
        const std::string path = tempPath("flat.iff");
        ASSERT_EQ(saveImage(path, image), 1);
        EXPECT_EQ(peerDecodeDiffers(path, image), "") << bits << " bits";
    }
}

}  // namespace
}  // namespace ilbmtest
