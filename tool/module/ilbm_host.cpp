#include "tool/module/ilbm_host.h"

#include "core/result_codes.h"

#include <cstring>

#include "core/filter_context.h"
#include "host/entry_points.h"
#include "host/kernel_services.h"
#include "kernel/kernel_control.h"
#include "tool/module/lent_threads.h"
#include "tool/module/size_limit.h"

namespace ilbmtool {

namespace {

std::vector<Rgb8> paletteColours(std::int32_t handle) {
    std::vector<Rgb8> colours;
    const std::int32_t count = kctlPaletteSize(handle);
    if (count <= 0) return colours;
    std::vector<HostColorEntry> entries(static_cast<std::size_t>(count));
    if (krnGetPaletteEntries(handle, 0, count, entries.data()) != count) return colours;
    for (const HostColorEntry& e : entries) colours.push_back({e.red, e.green, e.blue});
    return colours;
}

struct LoadJob {
    RowReceiver* receiver;
    PageLayout layout;
    bool begun = false;
    std::int32_t rowsDelivered = 0;
    PageExtras* extras = nullptr;  // where the chunks go, when asked for
};

std::int32_t HOST_CALL receiveBand(HostValue first, BitmapDescriptor* bitmap, std::uint8_t* band, std::int32_t,
                                   std::int32_t firstRow, std::int32_t rows, HostValue) {
    auto& job = *reinterpret_cast<LoadJob*>(first);
    if (!job.begun) {
        // Palette and colour order are in the bitmap before the first band.
        job.layout.colorOrder = bitmap->colorOrder;
        if (bitmap->palette != 0) job.layout.palette = paletteColours(bitmap->palette);
        job.begun = true;
        if (job.receiver->begin && !job.receiver->begin(job.layout)) return STOPPED_BY_TOOL;
    }
    for (std::int32_t i = 0; i < rows; ++i) {
        const std::uint8_t* row = band + static_cast<std::size_t>(i) * static_cast<std::size_t>(job.layout.bytesPerLine);
        if (!job.receiver->row(row, firstRow + i)) return STOPPED_BY_TOOL;
        ++job.rowsDelivered;
    }
    return 1;
}

// The load extras' callbacks: chunks kept as stored, alpha to the receiver.
std::int32_t HOST_CALL keepChunk(void* host, std::uint32_t id, const std::uint8_t* data, std::uint32_t length) {
    static_cast<LoadJob*>(host)->extras->chunks.push_back({id, std::vector<std::uint8_t>(data, data + length)});
    return 1;
}

std::int32_t HOST_CALL passAlpha(void* host, std::int32_t y, const std::uint8_t* alpha, std::int32_t) {
    return static_cast<LoadJob*>(host)->receiver->alpha(alpha, y) ? 1 : STOPPED_BY_TOOL;
}

// The save's conversion: the tool's rows are already at the depth to write,
// so "converting" a band is packing its pixels into the host row layout.
struct SaveJob {
    const SaveImage* image = nullptr;
    const std::function<void(std::int32_t)>* onRow = nullptr;
    std::int32_t bytesPerLine = 0;
    std::int32_t rowsPerBand = 1;
    std::vector<std::uint8_t> rowBuffer;
    HostColorTable colourTable{};
};

std::int32_t HOST_CALL beginConversion(BitmapDescriptor*, HostValue* state, std::int32_t bitsPerPixel,
                                       std::uint32_t*, std::uint8_t** rowBuffer, std::int32_t rowsPerBand,
                                       HostValue value14, HostValue, HostColorTable** colourTable) {
    auto& job = *reinterpret_cast<SaveJob*>(value14);
    if (bitsPerPixel != job.image->depth || rowsPerBand < 1) return 0;
    *state = value14;
    job.rowsPerBand = rowsPerBand;
    job.rowBuffer.assign(static_cast<std::size_t>(rowsPerBand) * static_cast<std::size_t>(job.bytesPerLine), 0);
    *rowBuffer = job.rowBuffer.data();
    std::memset(&job.colourTable, 0, sizeof job.colourTable);
    for (std::size_t i = 0; i < job.image->palette.size() && i < 256; ++i) {
        const Rgb8 c = job.image->palette[i];
        job.colourTable.entries[i] = HostColorEntry{c.b, c.g, c.r, 0};
    }
    *colourTable = &job.colourTable;
    return 1;
}

// False when the row's pixels cannot be had.
bool packRow(const SaveImage& image, std::int32_t y, std::uint8_t* out, std::int32_t bytesPerLine) {
    const std::size_t width = static_cast<std::size_t>(image.width);
    const std::size_t pixelBytes = hostPixelBytes(width, image.depth);
    std::memset(out + pixelBytes, 0, static_cast<std::size_t>(bytesPerLine) - pixelBytes);  // the fill is 0
    if (image.hostRowOf) {
        const std::uint8_t* row = image.hostRowOf(y);
        if (row == nullptr) return false;
        std::memcpy(out, row, pixelBytes);
        return true;
    }
    if (image.depth == 24) {
        reverseTriples(&image.pixels[static_cast<std::size_t>(y) * width * 3], out, width);
        return true;
    }
    const std::uint8_t* indices = &image.pixels[static_cast<std::size_t>(y) * width];
    packIndexRow(indices, width, image.depth, image.paletteIndexOf.empty() ? nullptr : image.paletteIndexOf.data(),
                 out);
    return true;
}

std::int32_t HOST_CALL convertRows(BitmapDescriptor*, HostValue state, std::uint8_t* rowBuffer,
                                   std::int32_t firstRow, std::int32_t rowsPerBand, std::uint32_t, HostValue,
                                   HostValue, HostColorTable*) {
    auto& job = *reinterpret_cast<SaveJob*>(state);
    if (rowsPerBand != job.rowsPerBand || firstRow < 0) return 0;
    for (std::int32_t i = 0; i < rowsPerBand && firstRow + i < job.image->height; ++i) {
        if (!packRow(*job.image, firstRow + i,
                     rowBuffer + static_cast<std::size_t>(i) * static_cast<std::size_t>(job.bytesPerLine),
                     job.bytesPerLine))
            return 0;
        if (*job.onRow) (*job.onRow)(firstRow + i);
    }
    return 1;
}

// The save's next animation frame from the image's own source: its rows
// replace the image's in the same job and bitmap.
struct FramesJob {
    SaveJob* job;
    BitmapDescriptor* bitmap;
    const SaveDetails* details;
};

std::int32_t HOST_CALL passNextFrame(void* host, std::uint32_t number, SaveRequest*, std::uint32_t* jiffies) {
    auto& frames = *static_cast<FramesJob*>(host);
    const SaveImage* next = frames.details->nextFrame(number, *jiffies);
    if (next == nullptr) return 0;
    frames.job->image = next;
    frames.bitmap->width = next->width;
    frames.bitmap->height = next->height;
    frames.bitmap->bitsPerPixel = next->depth;
    return 1;
}

std::int32_t HOST_CALL endConversion(BitmapDescriptor*, HostValue*, std::uint32_t*, std::uint8_t** rowBuffer,
                                     HostColorTable** colourTable) {
    if (rowBuffer != nullptr) *rowBuffer = nullptr;
    if (colourTable != nullptr) *colourTable = nullptr;
    return 1;
}

}  // namespace

namespace {

PageInfo pageInfoOf(const FileInfo& given) {
    FileInfo info = given;
    PageInfo out;
    out.formatId = info.formatId;
    out.width = info.width;
    out.height = info.height;
    out.bitsPerPixel = info.bitsPerPixel;
    out.colorOrder = info.colorOrder;
    out.imageSize = info.imageSize;
    info.compressionName[sizeof info.compressionName - 1] = '\0';
    out.compression = info.compressionName;
    out.page = info.pageNumber;
    out.pageCount = info.pageCount;
    return out;
}

// fltInfo of `page`, or fltInfoEx with `extension`, on a handle of the
// tool's own; `info` as the module filled it.
std::int32_t describeThrough(const std::string& path, std::uint32_t page, const FltExtension* extension,
                             FileInfo& info) {
    if (tooLargeForOffsets(path)) return FILE_TOO_LARGE;
    const std::int32_t file = krnOpen(path.c_str(), KRN_O_UNTRANSLATED, KRN_PERM_READ);
    if (file < 0) return KERNEL_OPEN_FAILED;
    InfoRequest request{};
    request.file = file;
    request.info = &info;
    request.page = page;
    const std::int32_t result = extension != nullptr ? fltInfoEx(&request, extension) : fltInfo(&request);
    krnClose(file);
    return result;
}

struct PageList {
    const FileInfo* info;
    std::vector<PageInfo>* pages;
    std::vector<PageExtras>* extras;  // null when not asked for
    PageExtras current;               // of the page described last
};

void takePage(PageList& list) {
    list.pages->push_back(pageInfoOf(*list.info));
    if (list.extras == nullptr) return;
    list.extras->push_back(std::move(list.current));
    list.current = PageExtras{};
}

// Called with the next page's number once the last one is in `info`.
std::int32_t HOST_CALL takeListedPage(void* host, std::uint32_t, LoadRequest*) {
    takePage(*static_cast<PageList*>(host));
    return 1;
}

std::int32_t HOST_CALL keepListedChunk(void* host, std::uint32_t id, const std::uint8_t* data, std::uint32_t length) {
    static_cast<PageList*>(host)->current.chunks.push_back({id, std::vector<std::uint8_t>(data, data + length)});
    return 1;
}

}  // namespace

std::int32_t queryAllPages(const std::string& path, std::vector<PageInfo>& pages, std::vector<PageExtras>* extras) {
    pages.clear();
    if (extras != nullptr) extras->clear();
    FileInfo info{};
    PageList list{&info, &pages, extras, {}};
    FltLoadExtras load{};
    load.host = &list;
    load.nextPage = takeListedPage;
    if (extras != nullptr) {
        load.details = &list.current.details;
        load.chunk = keepListedChunk;
    }
    const FltExtension extension{sizeof(FltExtension), FLT_EXTENSION_VERSION, nullptr, &load, nullptr, nullptr};
    const std::int32_t result = describeThrough(path, 1, &extension, info);
    if (result == MODULE_SUCCESS) takePage(list);
    return result;
}

namespace {

struct PagesJob {
    const std::vector<PageInfo>* pages;
    PagesReceiver* receiver;
    LoadJob job;
    BitmapDescriptor bitmap;
    std::uint32_t page;
    FltLoadExtras* load = nullptr;  // the call's extras: their details follow the page
    PageExtras unused;              // for a receiver that keeps no extras
};

// Starts page `page`'s rows: false when the tool stops.
bool startJobPage(PagesJob& pages, std::uint32_t page) {
    const PageInfo& info = (*pages.pages)[page - 1];
    RowReceiver* rows = pages.receiver->startPage(info);
    if (rows == nullptr) return false;
    pages.page = page;
    pages.job = LoadJob{rows, {}, false, 0};
    pages.job.layout.info = info;
    pages.job.layout.bytesPerLine = ilbm::hostBytesPerLine(info.width, info.bitsPerPixel);
    pages.job.extras = rows->extras != nullptr ? rows->extras : &pages.unused;
    *pages.job.extras = PageExtras{};
    // The module writes each page's details where the extras point then.
    if (pages.load != nullptr) pages.load->details = &pages.job.extras->details;
    return true;
}

std::int32_t HOST_CALL keepPagesChunk(void* host, std::uint32_t id, const std::uint8_t* data, std::uint32_t length) {
    return keepChunk(&static_cast<PagesJob*>(host)->job, id, data, length);
}

std::int32_t HOST_CALL passPagesAlpha(void* host, std::int32_t y, const std::uint8_t* alpha, std::int32_t width) {
    LoadJob& job = static_cast<PagesJob*>(host)->job;
    return job.receiver->alpha ? passAlpha(&job, y, alpha, width) : 1;
}

// The palette passed to the host's bitmap: the host releases it.
void releasePagePalette(PagesJob& pages) {
    if (pages.bitmap.palette != 0) kctlFreePalette(pages.bitmap.palette);
    pages.bitmap.palette = 0;
}

std::int32_t HOST_CALL goToPage(void* host, std::uint32_t page, LoadRequest*) {
    auto& pages = *static_cast<PagesJob*>(host);
    releasePagePalette(pages);
    if (!pages.receiver->endPage((*pages.pages)[pages.page - 1])) return STOPPED_BY_TOOL;
    if (page > pages.pages->size()) return 0;
    return startJobPage(pages, page) ? 1 : STOPPED_BY_TOOL;
}

}  // namespace

std::int32_t loadPagesInOrder(const std::string& path, const std::vector<PageInfo>& pages, std::uint32_t first,
                              PagesReceiver& receiver, std::uint32_t& failedPage, std::int32_t& rowsDelivered) {
    failedPage = first;
    rowsDelivered = 0;
    if (first < 1 || first > pages.size()) return ilbm::FLT_ERR_BAD_PAGE_NUMBER;
    if (tooLargeForOffsets(path)) return FILE_TOO_LARGE;
    PagesJob job{&pages, &receiver, {}, {}, 0, nullptr, {}};
    if (!startJobPage(job, first)) return STOPPED_BY_TOOL;
    LoadRequest request =
        loadRequestFor(path.c_str(), &job.bitmap, receiveBand, reinterpret_cast<HostValue>(&job.job), first);
    FltLoadExtras extras{&job, &job.job.extras->details, keepPagesChunk, passPagesAlpha, goToPage};
    job.load = &extras;
    FltExtension extension{sizeof(FltExtension), FLT_EXTENSION_VERSION, nullptr, &extras, nullptr, nullptr};
    std::int32_t result = fltLoadEx(&request, &extension);
    releasePagePalette(job);
    failedPage = job.page;
    rowsDelivered = job.job.rowsDelivered;
    // The last page has no page after it to be told it ended.
    if (result == MODULE_SUCCESS && job.page == pages.size() && !receiver.endPage(pages[job.page - 1]))
        result = STOPPED_BY_TOOL;
    return result;
}

namespace {

std::int32_t askPage(const std::string& path, std::uint32_t page, PageInfo& out, PageExtras* extras) {
    FileInfo info{};
    std::int32_t result = 0;
    if (extras != nullptr) {
        *extras = PageExtras{};
        LoadJob job{nullptr, {}, false, 0, extras};
        FltLoadExtras load{&job, &extras->details, keepChunk, nullptr, nullptr};
        const FltExtension extension{sizeof(FltExtension), FLT_EXTENSION_VERSION, nullptr, &load, nullptr, nullptr};
        result = describeThrough(path, page, &extension, info);
    } else {
        result = describeThrough(path, page, nullptr, info);
    }
    if (result == MODULE_SUCCESS) out = pageInfoOf(info);
    return result;
}

}  // namespace

std::int32_t queryPage(const std::string& path, std::uint32_t page, PageInfo& out) {
    return askPage(path, page, out, nullptr);
}

std::int32_t queryPageExtras(const std::string& path, std::uint32_t page, PageInfo& out, PageExtras& extras) {
    return askPage(path, page, out, &extras);
}

std::int32_t loadPage(const std::string& path, std::uint32_t page, const PageInfo& info, RowReceiver& receiver,
                      std::int32_t& rowsDelivered) {
    rowsDelivered = 0;
    if (tooLargeForOffsets(path)) return FILE_TOO_LARGE;
    LoadJob job{&receiver, {}, false, 0};
    job.layout.info = info;
    job.layout.bytesPerLine = ilbm::hostBytesPerLine(info.width, info.bitsPerPixel);
    BitmapDescriptor bitmap{};
    LoadRequest request = loadRequestFor(path.c_str(), &bitmap, receiveBand, reinterpret_cast<HostValue>(&job), page);
    std::int32_t result = 0;
    if (receiver.alpha || receiver.extras != nullptr) {
        PageExtras unused;
        job.extras = receiver.extras != nullptr ? receiver.extras : &unused;
        *job.extras = PageExtras{};
        FltLoadExtras load{&job, &job.extras->details, receiver.extras != nullptr ? keepChunk : nullptr,
                           receiver.alpha ? passAlpha : nullptr, nullptr};
        const FltExtension extension{sizeof(FltExtension), FLT_EXTENSION_VERSION, nullptr, &load, nullptr, nullptr};
        result = fltLoadEx(&request, &extension);
    } else {
        result = fltLoad(&request);
    }
    // The palette passed to the host's bitmap: the host releases it.
    if (bitmap.palette != 0) kctlFreePalette(bitmap.palette);
    rowsDelivered = job.rowsDelivered;
    return result;
}

bool toolReadsDepth(std::int32_t bitsPerPixel) {
    return (bitsPerPixel >= 1 && bitsPerPixel <= 8) || bitsPerPixel == 24 || bitsPerPixel == 32 ||
           bitsPerPixel == 48 || bitsPerPixel == 64;
}

// A pixel of 32, 48 or 64 bits is one field, plane 0 its lowest bit, high
// byte first. Each byte of a component lies in 8 planes of its own, its bit
// 0 in the lowest, and the components follow each other from plane 0: red
// first, so they come out in reverse, alpha (32, 64) or blue (48) first. A
// 16-bit component keeps its high byte in its lower 8 planes, as the 8-bit
// component of a 24-plane image lies in its 8.
void splitDeepRow(const PageLayout& layout, const std::uint8_t* hostRow, std::uint8_t* samples) {
    const auto width = static_cast<std::size_t>(layout.info.width);
    const auto step = static_cast<std::size_t>(layout.info.bitsPerPixel / 8);
    for (std::size_t x = 0; x < width; ++x)
        for (std::size_t b = 0; b < step; ++b) samples[step * x + b] = hostRow[step * x + step - 1 - b];
}

void unpackHostRow(const PageLayout& layout, const std::uint8_t* hostRow, std::uint8_t* samples) {
    const auto width = static_cast<std::size_t>(layout.info.width);
    const std::int32_t bits = layout.info.bitsPerPixel;
    if (bits == 32 || bits == 48 || bits == 64) {
        // The byte in each component's lowest 8 planes: its high byte.
        const std::size_t step = static_cast<std::size_t>(bits / 8);
        const std::size_t size = bits == 32 ? 1 : 2;  // bytes a component takes
        for (std::size_t x = 0; x < width; ++x)
            for (std::size_t c = 0; c < 3; ++c) samples[3 * x + c] = hostRow[step * x + step - 1 - size * c];
        return;
    }
    if (bits == 24) {
        if (layout.colorOrder != COLOR_ORDER_BGR) {
            std::memcpy(samples, hostRow, 3 * width);
            return;
        }
        for (std::size_t x = 0; x < width; ++x) {
            samples[3 * x + 0] = hostRow[3 * x + 2];
            samples[3 * x + 1] = hostRow[3 * x + 1];
            samples[3 * x + 2] = hostRow[3 * x + 0];
        }
        return;
    }
    if (bits == 8) {
        std::memcpy(samples, hostRow, width);
        return;
    }
    // Fields most significant bit first; a field may straddle two bytes.
    const auto depth = static_cast<std::size_t>(bits);
    const unsigned mask = (1u << depth) - 1;
    for (std::size_t x = 0; x < width; ++x) {
        const std::size_t bit = x * depth;
        const unsigned pair = static_cast<unsigned>(hostRow[bit >> 3]) << 8 |
                              ((bit & 7) + depth > 8 ? hostRow[(bit >> 3) + 1] : 0u);
        samples[x] = static_cast<std::uint8_t>((pair >> (16 - depth - (bit & 7))) & mask);
    }
}

namespace {

// The mask plane's source: the alpha the image holds.
std::int32_t HOST_CALL alphaOfRow(void* host, std::int32_t y, std::uint8_t* alpha, std::int32_t width) {
    const auto& saved = *static_cast<const SaveImage*>(host);
    std::memcpy(alpha, &saved.details.alpha[static_cast<std::size_t>(y) * static_cast<std::size_t>(width)],
                static_cast<std::size_t>(width));
    return 1;
}

}  // namespace

std::int32_t saveImage(const SaveImage& image, const SaveTarget& target,
                       const std::function<void(std::int32_t row)>& onRow) {
    if (target.intoPages && tooLargeForOffsets(target.path)) return FILE_TOO_LARGE;
    SaveJob job;
    job.image = &image;
    job.onRow = &onRow;
    job.bytesPerLine = ilbm::hostBytesPerLine(image.width, image.depth);
    BitmapDescriptor bitmap{};
    bitmap.width = image.width;
    bitmap.height = image.height;
    bitmap.bitsPerPixel = image.depth;
    bitmap.orientation = ORIENTATION_TOP_DOWN;
    SaveRequest request{};
    request.fileName = target.path.c_str();
    request.bitmap = &bitmap;
    request.bitsPerPixel = image.depth;
    request.formatId = target.intoPages ? FMT_ILBM_CAT : FMT_ILBM;
    request.value14 = reinterpret_cast<HostValue>(&job);
    request.placementFlags = target.placement;
    request.placementPage = target.placementPage;
    setSaveRequestCallbacks(request, beginConversion, endConversion, convertRows);
    const SaveDetails& details = image.details;
    FltSaveExtras extras{};
    std::vector<FltChunk> chunks;
    if (details.hasCamg) {
        extras.fields |= FLT_SAVE_CAMG;
        extras.camg = details.camg;
    }
    if (details.transparentColour >= 0) {
        extras.fields |= FLT_SAVE_TRANSPARENT;
        extras.transparentColour = details.transparentColour;
    }
    if (!details.alpha.empty()) {
        extras.fields |= FLT_SAVE_MASK_PLANE;
        extras.host = const_cast<SaveImage*>(&image);
        extras.maskRow = alphaOfRow;
    }
    if (details.xAspect != 0 && details.yAspect != 0) {
        extras.fields |= FLT_SAVE_ASPECT;
        extras.xAspect = details.xAspect;
        extras.yAspect = details.yAspect;
    }
    for (const SaveDetails::Chunk& chunk : details.chunks)
        chunks.push_back({chunk.id, static_cast<std::uint32_t>(chunk.data.size()), chunk.data.data()});
    if (!chunks.empty()) {
        extras.fields |= FLT_SAVE_CHUNKS;
        extras.chunks = chunks.data();
        extras.chunkCount = static_cast<std::uint32_t>(chunks.size());
    }
    if (details.animFrame != 0) {
        extras.fields |= FLT_SAVE_ANIM;
        extras.animFrame = details.animFrame;
        extras.frameJiffies = details.frameJiffies;
    }
    FramesJob framesJob{&job, &bitmap, &details};
    const FltAnimFrames frames{&framesJob, passNextFrame};
    FltExtension extension{sizeof(FltExtension), FLT_EXTENSION_VERSION, &lentThreads(), nullptr,
                           extras.fields != 0 ? &extras : nullptr,
                           details.animFrame != 0 && details.nextFrame ? &frames : nullptr};
    return fltSaveEx(&request, &extension);
}

std::int32_t deletePage(const std::string& path, std::int32_t page) {
    if (tooLargeForOffsets(path)) return FILE_TOO_LARGE;
    DeletePageRequest request{};
    request.fileName = path.c_str();
    request.page = page;
    return fltDeletePage(&request);
}

}  // namespace ilbmtool
