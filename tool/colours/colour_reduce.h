// Chooses the depth an image is saved at and brings its pixels to it:
// palette images keep their palette, images of few colours keep exactly
// those colours, and only when more colours than the depth holds remain is
// the image quantised (libimagequant). Colours the tool numbers itself get
// the index order that packs best (tool/colours/index_order.h).
#pragma once
#include <cstdint>
#include <string>

#include "tool/images/netpbm_rows.h"
#include "tool/base/picture.h"
#include "tool/base/save_image.h"

namespace ilbmtool {

enum class DisplayMode { Plain, Ham6, Ham8, ExtraHalfBrite };

struct SavePlanNote {
    bool quantised = false;
    std::size_t coloursBefore = 0;  // distinct colours of the input (capped at 257)
    DisplayMode mode = DisplayMode::Plain;
    std::string alpha;  // what became of the picture's alpha, when something was lost
};

// `requestedDepth` 0 means the smallest depth that keeps the image exact
// (24 when it has more than 256 colours); otherwise 1 to 8 or 24. Pass the
// picture moved in when it is not needed afterwards: its pixels may be taken.
SaveImage planSave(Picture picture, std::int32_t requestedDepth, SavePlanNote& note);

// The same plan for an 8-bit RGB netpbm file read as a stream of rows,
// never held whole: the colours counted from the rows, then the rows read
// again as the save asks for them and made into indices (or at depth 24
// into the host's byte order) on the rows' threads. The image and the note
// are those planSave gives for the file's picture. False when the image
// must be quantised, which needs it whole; throws Failure when a row cannot
// be read. `rows` must outlive the save of `image`.
bool planStreamedSave(NetpbmRows& rows, std::int32_t requestedDepth, SaveImage& image, SavePlanNote& note);

}  // namespace ilbmtool
