// ILBM pages to PNG, PAM and PPM, row by row as the module decodes them.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "tool/base/progress.h"
#include "tool/images/image_output.h"
#include "tool/module/ilbm_host.h"

namespace ilbmtool {

// A note on what a conversion could not keep, one line on standard error
// ("" says nothing).
void printNote(const std::string& in, const std::string& note);

// Where the pages of convertPagesInOrder go. `wanted` (when set) tells
// whether a page is written at all; `open` gives the output a wanted
// page's rows go into; `finish` is told when the page is whole there, with
// a note on what could not be kept; `abandon` when the call ends inside the
// page. `pageCount` is the number of pages listed. Each may throw Failure,
// which ends the call.
struct PageOutputs {
    std::function<bool(const PageInfo&, std::int32_t pageCount)> wanted;
    std::function<ImageOutput*(const PageInfo&, std::int32_t pageCount)> open;
    std::function<void(const PageInfo&, const std::string& note)> finish;
    std::function<void()> abandon;
};

// Every page of `in` in one call of the module (an animation's frames
// decoded once, in order), from the first page wanted to the last. The
// pages before one that fails are kept; the failure is thrown in words.
void convertPagesInOrder(const std::string& in, PageOutputs& outputs, Progress& progress);

// Every page of `in`, in one call of the module (an animation's frames
// decoded once, in order), each to its own file named after `pattern`, or
// all to one stream ("-"). The pages before one that fails are kept; the
// failure is then told in words.
void convertAllPages(const std::string& in, const std::string& pattern, ImageFormat format, Progress& progress);

// `frames` pictures of page `page`'s colour cycling, `fps` a second,
// named as the pages of convertAllPages; the first is the still.
void convertCycle(const std::string& in, std::uint32_t page, const std::string& pattern, ImageFormat format,
                  std::uint32_t frames, std::uint32_t fps, Progress& progress);

// Page `page` of `pageCount` as its own file: STEM-N.EXT, N as wide as the count.
std::string pageFileName(const std::string& stem, const std::string& extension, std::int32_t page,
                         std::int32_t pageCount);

// One ILBM page to a PNG/PAM/PPM file (or "-"), row by row as it is decoded.
// The output is opened by `out` as it stands (the caller names it when
// whole, as the batch's staged outputs do) and named in messages as
// `shown` (when not `out`); a file left half-written is removed. The page's
// transparency, pixel aspect and texts go with it where the format holds
// them; answers a note on what could not be kept ("" for none).
std::string writePageFile(const std::string& in, const PageInfo& info, const std::string& out, ImageFormat format,
                          Progress& progress, const std::string& shown = "");
// The same, the page described first, to a file that takes its name only
// when whole: a failure or a signal leaves what stood there before.
std::string convertPageToImage(const std::string& in, std::uint32_t page, const std::string& out,
                               ImageFormat format, Progress& progress);

}  // namespace ilbmtool
