#include "tests/support/rgfx_builder.h"

namespace ilbmtest {

std::uint32_t RgfxImage::rowBytes() const {
    if (bytesPerLine != 0) return bytesPerLine;
    return bitmapType == 2 ? 3 * width : bitmapType == 0 ? (width + 7) / 8 : width;
}

Bytes RgfxImage::header() const {
    Bytes out;
    for (const std::uint32_t word : {0u, 0u, width, height, width, height, depth, pixelBits, rowBytes(), compression,
                                     xAspect, yAspect, bitmapType})
        appendBe32(out, word);
    return out;
}

Bytes RgfxImage::table() const {
    Bytes out;
    appendBe32(out, tableFlags);
    appendBe32(out, transparent);
    for (std::size_t i = 0; i < 256; ++i) {
        const Rgb c = i < colors.size() ? colors[i] : Rgb{0, 0, 0};
        out.insert(out.end(), {c.r, c.g, c.b});
    }
    return out;
}

Bytes RgfxImage::file() const {
    std::vector<Bytes> chunks{chunk("RGHD", header())};
    if (withTable) chunks.push_back(chunk("RCOL", table()));
    chunks.insert(chunks.end(), extraChunks.begin(), extraChunks.end());
    chunks.push_back(chunk("RBOD", pixels));
    return form("RGFX", chunks);
}

}  // namespace ilbmtest
