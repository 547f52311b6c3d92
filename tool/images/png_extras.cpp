// The chunks of a PNG beside its pixels: palette alpha, pixel aspect and
// texts, set on the encoder before the image.
#include <spng.h>

#include <algorithm>
#include <cstring>
#include <numeric>
#include <vector>

#include "tool/images/image_output.h"

namespace ilbmtool {

int pngSetExtras(void* spngContext, const ImageHeader& header) {
    auto* ctx = static_cast<spng_ctx*>(spngContext);
    int ret = 0;
    if (header.layout == PixelLayout::Indexed && !header.paletteAlpha.empty()) {
        spng_trns trns{};
        trns.n_type3_entries = static_cast<std::uint32_t>(std::min<std::size_t>(
            {header.paletteAlpha.size(), header.palette.size(), std::size(trns.type3_alpha)}));
        for (std::uint32_t i = 0; i < trns.n_type3_entries; ++i) trns.type3_alpha[i] = header.paletteAlpha[i];
        if (trns.n_type3_entries > 0) ret = spng_set_trns(ctx, &trns);
    }
    if (ret == 0 && header.pixelWidth != 0 && header.pixelHeight != 0 && header.pixelWidth != header.pixelHeight) {
        // Pixels per unit, no unit given: the narrower a pixel, the more of
        // them a unit holds.
        const std::uint32_t common = std::gcd(header.pixelWidth, header.pixelHeight);
        spng_phys phys{};
        phys.ppu_x = header.pixelHeight / common;
        phys.ppu_y = header.pixelWidth / common;
        phys.unit_specifier = 0;
        ret = spng_set_phys(ctx, &phys);
    }
    if (ret == 0 && !header.texts.empty()) {
        std::vector<spng_text> texts(header.texts.size());
        for (std::size_t i = 0; i < texts.size(); ++i) {
            const auto& [keyword, text] = header.texts[i];
            std::strncpy(texts[i].keyword, keyword.c_str(), sizeof texts[i].keyword - 1);
            texts[i].type = SPNG_TEXT;
            texts[i].length = text.size();
            texts[i].text = const_cast<char*>(text.c_str());
        }
        ret = spng_set_text(ctx, texts.data(), static_cast<std::uint32_t>(texts.size()));
    }
    return ret;
}

}  // namespace ilbmtool
