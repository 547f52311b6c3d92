// The widest and tallest bitmaps fltSave accepts: no row size wraps round,
// every pixel lands in the file, and an independent reader decodes it.
#include <gtest/gtest.h>

#include "core/result_codes.h"
#include "tests/support/save_checks.h"

using namespace ilbm;

namespace ilbmtest {
namespace {

class LargeSaves : public KernelResources {};

struct Large {
    std::int32_t width, height, bits;
};

TEST_F(LargeSaves, WidestAndTallestBitmapsKeepEveryPixel) {
    // 65535 is the save side's limit; the reader stops at 64000, so wider
    // files are checked with ilbmtoppm only.
    const std::vector<Large> cases = {
        {65535, 2, 24}, {65535, 2, 8}, {65535, 1, 1}, {64000, 2, 24}, {64000, 1, 5}, {1, 65535, 8}, {3, 64000, 24},
    };
    std::uint32_t seed = 900;
    for (const Large c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height) + " at " + std::to_string(c.bits));
        const TestImage image = testImage(c.width, c.height, c.bits, seed++);
        const std::string path = tempPath("large.iff");
        ASSERT_EQ(saveImage(path, image), 1);
        if (c.width <= 64000 && c.height <= 64000) {
            EXPECT_EQ(pageDiffers(path, 1, image), "");
        } else {
            EXPECT_EQ(infoFor(path).result, FLT_ERR_IMAGE_TOO_LARGE);
        }
        EXPECT_EQ(peerDecodeDiffers(path, image), "");
    }
}

}  // namespace
}  // namespace ilbmtest
