#include "tool/source_details.h"

#include <fstream>
#include <iterator>

namespace ilbmtool {

namespace {

constexpr std::uint32_t kCamgHam = 0x800, kCamgHalfBrite = 0x80;

std::uint32_t be32(const std::vector<std::uint8_t>& b, std::size_t at) {
    return static_cast<std::uint32_t>(b[at]) << 24 | static_cast<std::uint32_t>(b[at + 1]) << 16 |
           static_cast<std::uint32_t>(b[at + 2]) << 8 | b[at + 3];
}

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

void readForm(const std::vector<std::uint8_t>& file, std::size_t start, std::size_t end, SourceDetails& out) {
    for (std::size_t at = start; at + 8 <= end;) {
        const std::uint32_t chunk = be32(file, at), length = be32(file, at + 4);
        const std::size_t data = at + 8;
        if (data + length > end) return;
        if (chunk == id("BMHD") && length >= 20) {
            out.found = true;
            out.masking = file[data + 9];
            out.transparentColour = file[data + 12] << 8 | file[data + 13];
            out.xAspect = file[data + 14];
            out.yAspect = file[data + 15];
        } else if (chunk == id("CAMG") && length >= 4) {
            out.hasCamg = true;
            out.camg = be32(file, data);
        } else if (kept(chunk)) {
            out.chunks.push_back({chunk, std::vector<std::uint8_t>(file.begin() + static_cast<std::ptrdiff_t>(data),
                                                                   file.begin() + static_cast<std::ptrdiff_t>(data + length))});
        }
        at = data + length + (length & 1);
    }
}

}  // namespace

SourceDetails readSourceDetails(const std::string& path, std::uint32_t page) {
    SourceDetails out;
    std::ifstream in(path, std::ios::binary);
    const std::vector<std::uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (file.size() < 12) return out;
    const std::uint32_t outer = be32(file, 0), type = be32(file, 8);
    const std::size_t end = std::min<std::size_t>(file.size(), std::size_t{be32(file, 4)} + 8);
    if (outer == id("FORM") && type == id("ILBM")) {
        if (page <= 1) readForm(file, 12, end, out);
        return out;
    }
    if (outer != id("CAT ")) return out;
    std::uint32_t seen = 0;
    for (std::size_t at = 12; at + 12 <= end;) {
        const std::uint32_t length = be32(file, at + 4);
        if (be32(file, at) == id("FORM") && be32(file, at + 8) == id("ILBM") && ++seen == std::max(page, 1u)) {
            readForm(file, at + 12, std::min(end, at + 8 + length), out);
            return out;
        }
        at += 8 + std::size_t{length} + (length & 1);
    }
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
