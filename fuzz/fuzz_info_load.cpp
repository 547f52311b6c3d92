// fltInfo on every page an arbitrary file reports, then fltLoad of those
// pages, through the exported entry points and the stand-in kernel; and
// the same pages described and loaded in one call (fltInfoEx, fltLoadEx
// with nextPage), which must give what the calls of their own gave, up to
// the first page the call ends in.
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/filter_context.h"
#include "core/result_codes.h"
#include "fuzz/fuzz_support.h"
#include "host/entry_points.h"
#include "host/filter_extension.h"
#include "host/kernel_services.h"
#include "kernel/kernel_control.h"

using namespace ilbm;

namespace {

// Bounds on the work one input may cause: a tiny file can declare 64000
// pages of 64000 rows, and the fuzzer wants thousands of inputs a second.
constexpr std::uint32_t kMaxInfoPages = 16;
constexpr std::uint32_t kMaxLoadPages = 4;
constexpr std::int32_t kMaxRowsPerPage = 64;
// The last page is loaded too when there are at most this many: an
// animation's last frame applies every delta before it.
constexpr std::int32_t kMaxLastPage = 64;

struct LoadWatch {
    std::int32_t width, height, bytesPerLine;
    std::int32_t nextRow;
    std::uint32_t checksum;
};

std::int32_t HOST_CALL watchBand(HostValue first, BitmapDescriptor*, std::uint8_t* band, std::int32_t flags,
                                 std::int32_t firstRow, std::int32_t rows, HostValue) {
    auto* watch = reinterpret_cast<LoadWatch*>(first);
    if (firstRow != watch->nextRow || rows < 1 || firstRow + rows > watch->height)
        fuzzsupport::fail("band out of sequence");
    if ((flags & BAND_ALWAYS) != BAND_ALWAYS || ((flags & BAND_FIRST) != 0) != (firstRow == 0) ||
        ((flags & BAND_LAST) != 0) != (firstRow + rows >= watch->height))
        fuzzsupport::fail("band flags wrong");
    // Touch every byte the host may read, so a short band buffer shows.
    const std::int64_t bytes = static_cast<std::int64_t>(watch->bytesPerLine) * rows;
    for (std::int64_t i = 0; i < bytes; ++i) watch->checksum += band[i];
    watch->nextRow = firstRow + rows;
    return watch->nextRow >= kMaxRowsPerPage ? 0 : 1;
}

// A page as a load of its own gave it: whether all its rows came, and
// their checksum.
struct Loaded {
    bool whole = false;
    std::uint32_t checksum = 0;
};

Loaded loadPage(const char* path, std::uint32_t page, const FileInfo& info) {
    const std::int32_t bytesPerLine = hostBytesPerLine(info.width, info.bitsPerPixel);
    LoadWatch watch{info.width, info.height, bytesPerLine, 0, 0};
    BitmapDescriptor bitmap{};
    LoadRequest request = loadRequestFor(path, &bitmap, watchBand, reinterpret_cast<HostValue>(&watch), page);
    const std::int32_t result = fltLoad(&request);
    if (result == FLT_SUCCESS && watch.nextRow != info.height) fuzzsupport::fail("success without every row");
    // The palette belongs to the bitmap now: the host releases it.
    if (bitmap.palette != 0) kctlFreePalette(bitmap.palette);
    return {result == FLT_SUCCESS, watch.checksum};
}

bool sameInfo(const FileInfo& a, const FileInfo& b) {
    return a.formatId == b.formatId && a.width == b.width && a.height == b.height && a.bitsPerPixel == b.bitsPerPixel &&
           a.imageSize == b.imageSize && std::strncmp(a.compressionName, b.compressionName, 20) == 0 &&
           a.orientation == b.orientation && a.colorOrder == b.colorOrder && a.pageNumber == b.pageNumber &&
           a.pageCount == b.pageCount;
}

// The pages of one call: each page's FileInfo (descriptions) or rows
// (loads), up to `last`.
struct InOneCall {
    std::uint32_t last;
    FileInfo info{};                  // the host's record the call fills
    std::vector<FileInfo> described;
    std::vector<FileInfo>* infos;     // loads: the pages' own descriptions
    std::vector<LoadWatch> watches;
    std::vector<BitmapDescriptor> bitmaps;
};

std::int32_t HOST_CALL nextDescribed(void* host, std::uint32_t page, LoadRequest*) {
    auto& call = *static_cast<InOneCall*>(host);
    call.described.push_back(call.info);
    return page <= call.last ? 1 : 0;
}

std::int32_t HOST_CALL nextLoaded(void* host, std::uint32_t page, LoadRequest* request) {
    auto& call = *static_cast<InOneCall*>(host);
    if (page > call.last || page > call.infos->size()) return 0;
    const FileInfo& info = (*call.infos)[page - 1];
    call.watches[page - 1] = LoadWatch{info.width, info.height, hostBytesPerLine(info.width, info.bitsPerPixel), 0, 0};
    request->bitmap = &call.bitmaps[page - 1];
    request->callbackFirst = reinterpret_cast<HostValue>(&call.watches[page - 1]);
    return 1;
}

// fltInfoEx of pages 1 to `pages` in one call against their own fltInfo.
void describeInOneCall(std::int32_t file, const std::vector<FileInfo>& own, const std::vector<bool>& described) {
    InOneCall call{static_cast<std::uint32_t>(own.size()), {}, {}, nullptr, {}, {}};
    FltLoadExtras extras{};
    extras.host = &call;
    extras.nextPage = nextDescribed;
    const FltExtension extension{sizeof(FltExtension), FLT_EXTENSION_VERSION, nullptr, &extras, nullptr, nullptr};
    InfoRequest request{};
    request.file = file;
    request.info = &call.info;
    request.page = 1;
    if (fltInfoEx(&request, &extension) == FLT_SUCCESS) call.described.push_back(call.info);
    for (std::size_t k = 0; k < call.described.size() && k < own.size(); ++k)
        if (described[k] && !sameInfo(call.described[k], own[k])) fuzzsupport::fail("a page described in one call differs");
}

// fltLoadEx of pages 1 to `loaded.size()` in one call against their own fltLoad.
void loadInOneCall(const char* path, std::vector<FileInfo>& infos, const std::vector<Loaded>& loaded) {
    InOneCall call{static_cast<std::uint32_t>(loaded.size()), {}, {}, &infos, {}, {}};
    call.watches.resize(loaded.size());
    call.bitmaps.resize(loaded.size());
    const FileInfo& first = infos[0];
    call.watches[0] = LoadWatch{first.width, first.height, hostBytesPerLine(first.width, first.bitsPerPixel), 0, 0};
    LoadRequest request =
        loadRequestFor(path, &call.bitmaps[0], watchBand, reinterpret_cast<HostValue>(&call.watches[0]), 1);
    FltLoadExtras extras{};
    extras.host = &call;
    extras.nextPage = nextLoaded;
    const FltExtension extension{sizeof(FltExtension), FLT_EXTENSION_VERSION, nullptr, &extras, nullptr, nullptr};
    const std::int32_t result = fltLoadEx(&request, &extension);
    for (BitmapDescriptor& bitmap : call.bitmaps)
        if (bitmap.palette != 0) kctlFreePalette(bitmap.palette);
    // A page whose rows all came in the call has the rows its own load
    // gave, when that load succeeded; the call ends in the first page
    // whose rows did not all come.
    for (std::size_t k = 0; k < loaded.size(); ++k) {
        const LoadWatch& watch = call.watches[k];
        if (watch.height <= 0 || watch.nextRow != watch.height) break;
        if (loaded[k].whole && watch.checksum != loaded[k].checksum) fuzzsupport::fail("a page loaded in one call differs");
    }
    if (result == FLT_SUCCESS && call.watches.back().height > 0 && call.watches.back().nextRow != call.watches.back().height)
        fuzzsupport::fail("success without every row of every page");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fuzzsupport::KernelCounts before = fuzzsupport::kernelCounts();
    const std::string& path = fuzzsupport::writeScratch(data, size);

    const std::int32_t file = krnOpen(path.c_str(), KRN_O_UNTRANSLATED, KRN_PERM_READ);
    if (file < 0) fuzzsupport::fail("cannot open the scratch file");
    FileInfo first{};
    std::uint32_t pages = 0;
    std::vector<FileInfo> own;
    std::vector<bool> described;
    if (fuzzsupport::describePage(file, 1, first)) {
        pages = static_cast<std::uint32_t>(first.pageCount);
        if (pages > kMaxInfoPages) pages = kMaxInfoPages;
        own.push_back(first);
        described.push_back(true);
        for (std::uint32_t page = 2; page <= pages; ++page) {
            // A counted page may still be damaged; one that is described
            // must be the page asked for.
            FileInfo info{};
            const bool ok = fuzzsupport::describePage(file, page, info);
            own.push_back(info);
            described.push_back(ok);
            if (!ok) continue;
            if (info.pageNumber != page || info.pageCount != first.pageCount)
                fuzzsupport::fail("a counted page described as another");
        }
        describeInOneCall(file, own, described);
        // A page past the last describes the last.
        FileInfo beyond{};
        if (first.pageCount > 1 && fuzzsupport::describePage(file, 0xFFFFFFFFu, beyond) &&
            beyond.pageNumber != static_cast<std::uint32_t>(first.pageCount))
            fuzzsupport::fail("a page past the last not described as the last");
    }
    krnClose(file);
    fuzzsupport::requireNoLeak(before, "fltInfo");

    const std::uint32_t loads = pages < kMaxLoadPages ? pages : kMaxLoadPages;
    std::vector<std::uint32_t> loaded;
    for (std::uint32_t page = 1; page <= loads; ++page) loaded.push_back(page);
    if (first.pageCount > static_cast<std::int32_t>(loads) && first.pageCount <= kMaxLastPage)
        loaded.push_back(static_cast<std::uint32_t>(first.pageCount));
    std::vector<Loaded> alone;
    for (const std::uint32_t page : loaded) {
        FileInfo info{};
        const std::int32_t again = krnOpen(path.c_str(), KRN_O_UNTRANSLATED, KRN_PERM_READ);
        const bool ok = fuzzsupport::describePage(again, page, info);
        krnClose(again);
        const Loaded got = ok ? loadPage(path.c_str(), page, info) : Loaded{};
        if (page <= loads) alone.push_back(ok ? got : Loaded{});
        fuzzsupport::requireNoLeak(before, "fltLoad");
    }
    // The first pages again, in one call; only pages all described.
    bool allDescribed = !alone.empty();
    for (std::size_t k = 0; k < alone.size(); ++k) allDescribed = allDescribed && described[k];
    if (allDescribed) {
        loadInOneCall(path.c_str(), own, alone);
        fuzzsupport::requireNoLeak(before, "fltLoadEx");
    }
    // A file fltInfo refuses must not load either (page 0 taken as 1).
    if (pages == 0) {
        LoadWatch watch{0, 0, 0, 0, 0};
        BitmapDescriptor bitmap{};
        LoadRequest request = loadRequestFor(path.c_str(), &bitmap, watchBand, reinterpret_cast<HostValue>(&watch));
        if (fltLoad(&request) == FLT_SUCCESS) fuzzsupport::fail("a file fltInfo refuses loads");
        if (bitmap.palette != 0) kctlFreePalette(bitmap.palette);
        fuzzsupport::requireNoLeak(before, "fltLoad");
    }
    return 0;
}
