#include "tool/module/size_limit.h"

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <cstdio>

#include "host/host_records.h"

namespace ilbmtool {

namespace {

std::int64_t sizeOf(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? static_cast<std::int64_t>(st.st_size) : -1;
}

// The fewest and the most bytes the module can write for the image as a
// page: every plane row packed as runs of 128, or as literals.
struct PageBytes {
    std::int64_t least, most;
};

PageBytes pageBytesOf(const SaveImage& image) {
    const std::int64_t planeRow = (image.width + 15) / 16 * 2, blocks = (planeRow + 127) / 128;
    const std::int64_t planeRows = static_cast<std::int64_t>(image.height) * image.depth;
    const std::int64_t headers = 12 + 28 + 8 + (image.depth <= 8 ? 8 + 3 * (std::int64_t{1} << image.depth) : 0);
    return {headers + planeRows * 2 * blocks, headers + planeRows * (planeRow + blocks) + 1};
}

}  // namespace

bool tooLargeForOffsets(const std::string& path) { return sizeOf(path) > kLargestFile; }

std::string saveWriteFailure(const std::string& shown, const std::string& copy, const SaveImage& image,
                             const SaveTarget& target) {
    const std::int64_t size = sizeOf(copy);
    // The module says only that a write failed; the file system of the
    // copy tells whether it had the room.
    struct statvfs room {};
    const bool full = ::statvfs(copy.c_str(), &room) == 0 &&
                      static_cast<std::int64_t>(room.f_bavail) * static_cast<std::int64_t>(room.f_frsize) <
                          pageBytesOf(image).most;
    const std::string diskFull = shown + (full ? ": cannot write the file: the disk is full"
                                               : ": cannot write the file: a write failed (the disk may be full)");
    if (!target.intoPages || size < 0) return diskFull;
    // Moving the page before an old one makes room for it while it still
    // stands at the end: room for all of it at best, for a sixteenth at the
    // least (in as many steps).
    PageInfo info;
    const std::int64_t pages = queryPage(copy, 1, info) == MODULE_SUCCESS ? info.pageCount : 0;
    const bool replacing = (target.placement & PLACE_REPLACE) != 0;
    const bool moves = target.placement != 0 && pages > 1 &&
                       (replacing ? target.placementPage < pages : target.placementPage <= pages);
    const auto needs = [&](std::int64_t page) { return size + page + (moves ? (page + 15) / 16 : 0); };
    PageBytes page = pageBytesOf(image);
    if (needs(page.most) <= kLargestFile) return diskFull;
    // Between the bounds, the page's own size tells: saved alone beside
    // the copy, then removed. Not for the rows of a 24-bit file read as
    // the save asks for them, which would be read whole once more.
    if (needs(page.least) <= kLargestFile && !(image.hostRowOf && image.depth == 24)) {
        const std::string probe = copy + "-page";
        if (saveImage(image, SaveTarget{probe}) == MODULE_SUCCESS) page.least = page.most = sizeOf(probe);
        std::remove(probe.c_str());
    }
    if (needs(page.most) <= kLargestFile) return diskFull;
    const std::string limit = "would grow past 2 GiB, the largest a multi-page file can be";
    if (needs(page.least) <= kLargestFile) return diskFull + ", or the file " + limit;
    if (moves && size + page.least <= kLargestFile)
        return shown + ": " + limit +
               ", while the new page is moved into place (that needs room for a sixteenth of the page more); "
               "added at the end it would fit";
    return shown + ": " + limit;
}

}  // namespace ilbmtool
