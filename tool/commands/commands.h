// The subcommands. Each takes the arguments after its name and returns the
// exit status; failures are thrown as Failure or UsageError (failure.h).
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tool/colours/colour_reduce.h"
#include "tool/colours/display_modes.h"
#include "tool/module/ilbm_host.h"
#include "tool/images/image_output.h"
#include "tool/images/netpbm_rows.h"
#include "tool/base/picture.h"
#include "tool/base/progress.h"

namespace ilbmtool {

int runInfo(int argc, char** argv);
int runPages(int argc, char** argv);
int runDelete(int argc, char** argv);
int runConvert(int argc, char** argv);
int runDemo(int argc, char** argv);

struct Arguments;
// convert -o DIR INPUT...: the arguments as convert parsed them.
int runBatch(const Arguments& args);

extern const char* const INFO_USAGE;
extern const char* const PAGES_USAGE;
extern const char* const DELETE_USAGE;
extern const char* const CONVERT_USAGE;
extern const char* const DEMO_USAGE;

// Shared by the commands and the demo.

// fltInfo of a page; throws Failure with the module's answer in words, also
// when the page asked for is not in the file.
PageInfo describePage(const std::string& path, std::uint32_t page);

// Files named on the command line, a folder standing for its regular files.
std::vector<std::string> expandFolders(const std::vector<std::string>& names);

// Prints what the module reports for every page of the files, as a table or
// as JSON; a file that cannot be described is reported on standard error.
// Returns the exit status.
int printInfo(const std::vector<std::string>& files, bool json);

// One ILBM page to a PNG/PAM/PPM file (or "-"), row by row as it is decoded.
// The output is opened by `out` and named in messages as `shown` (when
// not `out`); a file left half-written is removed. The page's
// transparency, pixel aspect and texts go with it where the format holds
// them; answers a note on what could not be kept ("" for none).
std::string writePageFile(const std::string& in, const PageInfo& info, const std::string& out, ImageFormat format,
                          Progress& progress, const std::string& shown = "");
// The same, the page described first.
std::string convertPageToImage(const std::string& in, std::uint32_t page, const std::string& out,
                               ImageFormat format, Progress& progress);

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

// Page `page` of `pageCount` as its own file: STEM-N.EXT, N as wide as the count.
std::string pageFileName(const std::string& stem, const std::string& extension, std::int32_t page,
                         std::int32_t pageCount);

// A whole ILBM page held in memory (for saving it again).
// With `extras`, the page's details and chunks too, and its alpha (pages
// with a mask plane or a transparent colour) in the picture.
Picture loadIlbmPicture(const std::string& path, std::uint32_t page, PageExtras* extras = nullptr);

// Names with an ILBM extension: .iff, .ilbm, .lbm.
bool hasIlbmExtension(const std::string& path);

}  // namespace ilbmtool
