#include "tool/module/transparency.h"

#include <algorithm>

namespace ilbmtool {

namespace {

bool isHam(const SaveImage& image) { return image.details.hasCamg && (image.details.camg & 0x800) != 0; }

// The colour index of pixel i as the file will hold it.
std::uint8_t savedIndex(const SaveImage& image, std::size_t i) {
    const std::uint8_t value = image.pixels[i];
    return image.paletteIndexOf.empty() ? value : image.paletteIndexOf[value];
}

}  // namespace

std::string keepAlpha(const std::vector<std::uint8_t>& alpha, bool maskPlane, SaveImage& image) {
    if (alpha.empty()) return "";
    if (maskPlane) {
        image.details.alpha = alpha;
        return "";
    }
    const auto firstClear = std::find(alpha.begin(), alpha.end(), std::uint8_t{0});
    const bool partial = std::any_of(alpha.begin(), alpha.end(), [](std::uint8_t a) { return a != 0 && a != 255; });
    if (firstClear == alpha.end() && !partial) return "";
    if (!partial && image.depth <= 8 && !isHam(image) && image.pixels.size() == alpha.size()) {
        const std::uint8_t clear = savedIndex(image, static_cast<std::size_t>(firstClear - alpha.begin()));
        bool oneColour = true;
        for (std::size_t i = 0; i < alpha.size() && oneColour; ++i)
            oneColour = (savedIndex(image, i) == clear) == (alpha[i] == 0);
        if (oneColour) {
            image.details.transparentColour = clear;
            return "";
        }
    }
    return std::string(partial ? "the image has partial alpha" : "the transparent pixels share no colour of their own") +
           ", which no transparent colour can carry: saved opaque (--mask plane keeps a mask)";
}

}  // namespace ilbmtool
