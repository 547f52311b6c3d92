// fltInfo on every page an arbitrary file reports, then fltLoad of those
// pages, through the exported entry points and the stand-in kernel.
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/filter_context.h"
#include "core/result_codes.h"
#include "fuzz/fuzz_support.h"
#include "host/entry_points.h"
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

void loadPage(const char* path, std::uint32_t page, const FileInfo& info) {
    const std::int32_t bytesPerLine = hostBytesPerLine(info.width, info.bitsPerPixel);
    LoadWatch watch{info.width, info.height, bytesPerLine, 0, 0};
    BitmapDescriptor bitmap{};
    LoadRequest request = loadRequestFor(path, &bitmap, watchBand, reinterpret_cast<HostValue>(&watch), page);
    const std::int32_t result = fltLoad(&request);
    if (result == FLT_SUCCESS && watch.nextRow != info.height) fuzzsupport::fail("success without every row");
    // The palette belongs to the bitmap now: the host releases it.
    if (bitmap.palette != 0) kctlFreePalette(bitmap.palette);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fuzzsupport::KernelCounts before = fuzzsupport::kernelCounts();
    const std::string& path = fuzzsupport::writeScratch(data, size);

    const std::int32_t file = krnOpen(path.c_str(), KRN_O_UNTRANSLATED, KRN_PERM_READ);
    if (file < 0) fuzzsupport::fail("cannot open the scratch file");
    FileInfo first{};
    std::uint32_t pages = 0;
    if (fuzzsupport::describePage(file, 1, first)) {
        pages = static_cast<std::uint32_t>(first.pageCount);
        if (pages > kMaxInfoPages) pages = kMaxInfoPages;
        for (std::uint32_t page = 2; page <= pages; ++page) {
            // A counted page may still be damaged; one that is described
            // must be the page asked for.
            FileInfo info{};
            if (!fuzzsupport::describePage(file, page, info)) continue;
            if (info.pageNumber != page || info.pageCount != first.pageCount)
                fuzzsupport::fail("a counted page described as another");
        }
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
    for (const std::uint32_t page : loaded) {
        FileInfo info{};
        const std::int32_t again = krnOpen(path.c_str(), KRN_O_UNTRANSLATED, KRN_PERM_READ);
        const bool described = fuzzsupport::describePage(again, page, info);
        krnClose(again);
        if (described) loadPage(path.c_str(), page, info);
        fuzzsupport::requireNoLeak(before, "fltLoad");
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
