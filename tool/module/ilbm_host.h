// The tool's side of the module's four entry points: it opens files through
// the stand-in kernel, fills the request records, receives decoded rows and
// hands over rows to save. Every function returns the module's result code.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "host/filter_extension.h"
#include "host/host_records.h"
#include "tool/base/picture.h"
#include "tool/base/save_image.h"

namespace ilbmtool {

// The module's result for success, and the code the tool's own callbacks use
// to stop a load or save (a positive value no module code takes).
enum : std::int32_t {
    MODULE_SUCCESS = 1,
    STOPPED_BY_TOOL = 0x7001,
    KERNEL_OPEN_FAILED = 0x7002,  // the tool could not open the file to ask about it
    FILE_TOO_LARGE = 0x7003,      // 2 GiB or more: not handed to the module at all
};

struct PageInfo {
    std::int32_t formatId = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t bitsPerPixel = 0;
    std::int32_t colorOrder = 0;
    std::uint32_t imageSize = 0;
    std::string compression;  // exactly as the module names it
    std::uint32_t page = 0;
    std::int32_t pageCount = 0;
};

// fltInfo of one page (0 and 1: the first page; beyond the last: the last).
std::int32_t queryPage(const std::string& path, std::uint32_t page, PageInfo& out);

// A chunk of a page that is no part of its pixels, as stored.
struct StoredChunk {
    std::uint32_t id = 0;
    std::vector<std::uint8_t> data;
};

// What the module tells of a page beyond FileInfo when asked (fltInfoEx,
// fltLoadEx): its header's details and its other chunks in file order.
struct PageExtras {
    FltPageDetails details{};
    std::vector<StoredChunk> chunks;
};

// fltInfoEx of one page, with its details and chunks.
std::int32_t queryPageExtras(const std::string& path, std::uint32_t page, PageInfo& out, PageExtras& extras);

// fltInfoEx of every page, in one call (the module walks an animation's
// frames once); `pages` holds those described before any failure, and
// `extras`, when given, each one's details and chunks.
std::int32_t queryAllPages(const std::string& path, std::vector<PageInfo>& pages,
                           std::vector<PageExtras>* extras = nullptr);

// What the rows of a loaded page look like, known when the first row arrives.
struct PageLayout {
    PageInfo info;
    std::int32_t colorOrder = 0;        // as the module set it in the bitmap
    std::int32_t bytesPerLine = 0;
    std::vector<Rgb8> palette;          // colour-mapped and grey pages
};

// Receives a page as the module decodes it. `begin` is called once before
// the first row, `row` once per row, top row first, with the host row as the
// module delivered it. Either returns false to stop the load; it then keeps
// its own explanation.
// With `alpha` set the load asks for the page's alpha: each row's comes
// (for masked pages only) right before the row; with `extras` set, the
// page's details and chunks are there when `begin` is called.
struct RowReceiver {
    std::function<bool(const PageLayout&)> begin;
    std::function<bool(const std::uint8_t* hostRow, std::int32_t y)> row;
    std::function<bool(const std::uint8_t* alpha, std::int32_t y)> alpha;
    PageExtras* extras = nullptr;
};

// fltLoad of one page (fltLoadEx when the receiver asks for alpha or
// extras). `rowsDelivered` tells how far it got.
std::int32_t loadPage(const std::string& path, std::uint32_t page, const PageInfo& info, RowReceiver& receiver,
                      std::int32_t& rowsDelivered);

// fltLoadEx of pages `first` to `pages.size()` (their descriptions from
// queryAllPages) in one call, an animation's frames decoded once, in order.
// `startPage` gives the receiver of a page's rows (null stops the call),
// `endPage` is told when a page's rows are all delivered (false stops).
// `failedPage` is the page the call ended in, `rowsDelivered` its rows.
struct PagesReceiver {
    std::function<RowReceiver*(const PageInfo&)> startPage;
    std::function<bool(const PageInfo&)> endPage;
};
std::int32_t loadPagesInOrder(const std::string& path, const std::vector<PageInfo>& pages, std::uint32_t first,
                              PagesReceiver& receiver, std::uint32_t& failedPage, std::int32_t& rowsDelivered);

// One host row of a page as one byte per pixel (index or grey level) for
// pages of 8 bits or fewer, or red, green, blue bytes for deeper pages (of
// 32 and 48 bits: alpha dropped, the high byte of 16-bit samples).
void unpackHostRow(const PageLayout& layout, const std::uint8_t* hostRow, std::uint8_t* samples);

// Whether the tool knows what the pixels of a page of `bitsPerPixel` hold:
// 1 to 8 (indices or grey), 24 (RGB, HAM included), 32 (RGB and alpha, 8
// bits each) or 48 (RGB, 16 bits each).
bool toolReadsDepth(std::int32_t bitsPerPixel);

// One host row of a 32-bit page as red, green, blue, alpha bytes, or of a
// 48-bit page as red, green, blue samples of 16 bits, high byte first.
void splitDeepRow(const PageLayout& layout, const std::uint8_t* hostRow, std::uint8_t* samples);

struct SaveTarget {
    std::string path;
    bool intoPages = false;         // a multi-page file, created when missing
    std::uint32_t placement = 0;    // 0 (append), PLACE_REPLACE or PLACE_INSERT
    std::uint32_t placementPage = 0;
};

// fltSave of the image; `onRow` (may be empty) is told each row handed over.
std::int32_t saveImage(const SaveImage& image, const SaveTarget& target,
                       const std::function<void(std::int32_t row)>& onRow = {});

// fltDeletePage.
std::int32_t deletePage(const std::string& path, std::int32_t page);

}  // namespace ilbmtool
