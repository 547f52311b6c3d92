#include "tool/module/source_details.h"

#include "host/filter_extension.h"

namespace ilbmtool {

namespace {

constexpr std::uint32_t kCamgHam = 0x800, kCamgHalfBrite = 0x80;

std::uint32_t id(const char (&text)[5]) {
    return static_cast<std::uint32_t>(text[0]) << 24 | static_cast<std::uint32_t>(text[1]) << 16 |
           static_cast<std::uint32_t>(text[2]) << 8 | static_cast<std::uint32_t>(text[3]);
}

// The chunks a paint program needs back: colour cycling (CRNG, CCRT,
// DRNG), the brush's handle (GRAB), the page's settings (DPPS), texts and
// the resolution.
bool kept(std::uint32_t chunk) {
    for (const std::uint32_t k : {id("CRNG"), id("CCRT"), id("DRNG"), id("GRAB"), id("DPPS"), id("ANNO"), id("AUTH"),
                                  id("NAME"), id("(c) "), id("DPI ")})
        if (chunk == k) return true;
    return false;
}

}  // namespace

SourceDetails sourceDetailsOf(const PageExtras& extras) {
    SourceDetails out;
    const FltPageDetails& d = extras.details;
    if (d.formType != id("ILBM")) return out;
    out.found = true;
    out.hasCamg = (d.fields & FLT_DETAIL_CAMG) != 0;
    out.camg = d.camg;
    out.masking = d.masking;
    out.transparentColour = d.transparentColour < 0 ? 0 : static_cast<std::uint32_t>(d.transparentColour);
    if ((d.fields & FLT_DETAIL_ASPECT) != 0) {
        out.xAspect = d.xAspect;
        out.yAspect = d.yAspect;
    }
    for (const StoredChunk& chunk : extras.chunks)
        if (kept(chunk.id)) out.chunks.push_back({chunk.id, chunk.data});
    return out;
}

std::string carryDetails(const SourceDetails& source, bool sameIndices, SaveImage& image) {
    if (!source.found) return "";
    std::string lost;
    image.details.chunks = source.chunks;
    const bool savedHam = image.details.hasCamg && (image.details.camg & kCamgHam) != 0;
    if (source.hasCamg) {
        std::uint32_t camg = source.camg & ~(kCamgHam | kCamgHalfBrite);
        if (savedHam) camg |= kCamgHam;
        bool halves = image.depth == 6 && image.palette.size() == 64 && sameIndices;
        for (std::size_t i = 32; halves && i < 64; ++i) {
            const Rgb8 &low = image.palette[i], &high = image.palette[i - 32];
            halves = low == Rgb8{static_cast<std::uint8_t>(high.r >> 1), static_cast<std::uint8_t>(high.g >> 1),
                                 static_cast<std::uint8_t>(high.b >> 1)} ||
                     (high.r % 17 == 0 && high.g % 17 == 0 && high.b % 17 == 0 &&
                      low == Rgb8{static_cast<std::uint8_t>((high.r >> 5) * 17), static_cast<std::uint8_t>((high.g >> 5) * 17),
                                  static_cast<std::uint8_t>((high.b >> 5) * 17)});
        }
        if ((source.camg & kCamgHalfBrite) != 0 && (halves || (image.details.camg & kCamgHalfBrite) != 0))
            camg |= kCamgHalfBrite;
        image.details.hasCamg = true;
        image.details.camg = camg | (image.details.camg & (kCamgHam | kCamgHalfBrite));
    }
    if (source.xAspect != 0 && source.yAspect != 0) {
        image.details.xAspect = source.xAspect;
        image.details.yAspect = source.yAspect;
    }
    if (source.masking == 2 && image.details.transparentColour < 0 && image.details.alpha.empty()) {
        if (sameIndices && source.transparentColour < image.palette.size()) {
            image.details.transparentColour = static_cast<std::int32_t>(source.transparentColour);
        } else {
            lost = "transparent colour (masking 2) does not survive the change of colours";
        }
    }
    if (source.masking == 1 && image.details.alpha.empty()) lost = "mask plane (masking 1) is not carried over (saved opaque)";
    return lost;
}

}  // namespace ilbmtool
