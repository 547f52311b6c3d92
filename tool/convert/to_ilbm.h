// Pictures (PNG, PAM, PPM, or an ILBM page) saved as ILBM through the
// module.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tool/base/picture.h"
#include "tool/base/progress.h"
#include "tool/colours/colour_reduce.h"
#include "tool/colours/display_modes.h"
#include "tool/images/netpbm_rows.h"
#include "tool/module/ilbm_host.h"

namespace ilbmtool {

struct SaveOptions {
    std::int32_t depth = 0;    // 0: the smallest exact depth
    DisplayMode mode = DisplayMode::Plain;  // HAM6, HAM8 or Extra-Half-Brite instead of a depth
    bool maskPlane = false;    // masking 1 from the picture's alpha
    std::uint32_t page = 1;    // of an ILBM input
    SaveTarget target;         // path, multi-page, placement
};
// A PNG/PAM/PPM (or ILBM page) saved as ILBM through the module. Returns a
// short note of what was done to the colours ("" when nothing).
std::string convertToIlbm(const std::string& in, const SaveOptions& options, Progress& progress);

// convertToIlbm in its steps, for callers that make the file the module
// writes themselves: the input read and brought to the depth to save
// (placements checked against the target), then fltSave into `workName`,
// a failure thrown in words about target.path followed by `whenFailed`.
struct IlbmSavePlan {
    std::unique_ptr<NetpbmRows> streamed;  // an 8-bit RGB netpbm file read as a stream of rows
    SaveImage image;
    SavePlanNote note;
};
IlbmSavePlan planIlbmSave(const std::string& in, const SaveOptions& options);
void saveIlbm(const IlbmSavePlan& plan, const SaveTarget& target, const std::string& workName,
              const std::string& whenFailed, Progress& progress);
// What convertToIlbm returns.
std::string saveNote(const IlbmSavePlan& plan);

// A whole ILBM page held in memory (for saving it again).
// With `extras`, the page's details and chunks too, and its alpha (pages
// with a mask plane or a transparent colour) in the picture.
Picture loadIlbmPicture(const std::string& path, std::uint32_t page, PageExtras* extras = nullptr);
// Every page of the file, in one call of the module (an animation's frames
// decoded once, in order); `pages` their descriptions.
std::vector<Picture> loadIlbmPictures(const std::string& path, std::vector<PageInfo>& pages);

// Names with an ILBM extension: .iff, .ilbm, .lbm.
bool hasIlbmExtension(const std::string& path);

}  // namespace ilbmtool
