#include "ilbm/read/colours/cmyk_palette.h"

namespace ilbm {

namespace {
std::uint8_t component(unsigned ink, unsigned black) {
    return static_cast<std::uint8_t>(((255u - ink) * (255u - black) + 127u) / 255u);
}
}  // namespace

void cmykToQuads(const std::uint8_t* cmyk, std::int32_t entries, std::uint8_t* quads) {
    for (std::int32_t i = 0; i < entries; ++i, cmyk += 4, quads += 4) {
        quads[0] = component(cmyk[2], cmyk[3]);
        quads[1] = component(cmyk[1], cmyk[3]);
        quads[2] = component(cmyk[0], cmyk[3]);
        quads[3] = 0;
    }
}

}  // namespace ilbm
