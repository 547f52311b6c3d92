// What an ILBM page says beyond its pixels, as the module's load tells it
// (fltLoadEx's details and chunks), for a page saved again as ILBM: the
// display mode, masking, the pixel aspect and the chunks a paint program
// keeps (colour cycling, the brush's handle, texts, the resolution).
#pragma once
#include <cstdint>
#include <string>

#include "tool/module/ilbm_host.h"

namespace ilbmtool {

struct SourceDetails {
    bool found = false;    // a FORM ILBM page was found and read
    bool hasCamg = false;
    std::uint32_t camg = 0;
    std::uint32_t masking = 0;
    std::uint32_t transparentColour = 0;
    std::uint32_t xAspect = 0, yAspect = 0;
    std::vector<SaveDetails::Chunk> chunks;  // in file order
};

// The details of a loaded page; `found` false but for a FORM ILBM page
// (single, in a CAT, or an animation's frame).
SourceDetails sourceDetailsOf(const PageExtras& extras);

// The details carried over into `image`, a page saved from such a file:
// the chunks always; the CAMG display bits (HAM only when the image is
// saved as HAM, Extra-Half-Brite only when it keeps 6 planes whose upper
// 32 colours are halves); masking 2 and the aspect when the indices are
// kept (`sameIndices`). Returns what could not be kept, or "".
std::string carryDetails(const SourceDetails& source, bool sameIndices, SaveImage& image);

}  // namespace ilbmtool
