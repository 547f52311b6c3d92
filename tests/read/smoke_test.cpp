#include "tests/support/host_calls.h"
using namespace ilbmtest;
TEST(Smoke, Loads) {
    Image img = image(16, 2, 4);
    img.colors = std::vector<Rgb>(16, Rgb{1, 2, 3});
    img.pixels.assign(32, 5);
    const auto path = writeTemp(img.file());
    auto info = infoFor(path);
    EXPECT_EQ(info.result, 1);
    auto load = loadFile(path);
    EXPECT_EQ(load.result, 1);
    EXPECT_EQ(load.bands.size(), 2u);
}
