// pages: the pages of one file; delete: removes one through fltDeletePage.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>

#include "core/result_codes.h"
#include "tool/module/describe_page.h"
#include "tool/base/arguments.h"
#include "tool/commands/commands.h"
#include "tool/module/container_words.h"
#include "tool/files/edit_copy.h"
#include "tool/base/failure.h"
#include "tool/base/input_stream.h"
#include "tool/module/module_errors.h"
#include "tool/module/size_limit.h"
#include "tool/base/terminal_text.h"

namespace ilbmtool {

const char* const PAGES_USAGE =
    "usage: ilbmtool pages FILE\n"
    "\n"
    "Lists the pages of FILE, one line each: number, size, bits per pixel and\n"
    "compression. A single-image ILBM file has one page.\n"
    "\n"
    "  --help     this text\n";

const char* const DELETE_USAGE =
    "usage: ilbmtool delete FILE N\n"
    "\n"
    "Removes page N (counted from 1) from the multi-page (CAT) file FILE.\n"
    "The last remaining page of a file cannot be deleted.\n"
    "\n"
    "The page is removed from a copy of FILE beside it (.FILE.ilbmtool-XXXXXX),\n"
    "which then replaces FILE whole: an interruption leaves FILE as it was or\n"
    "without the page, never damaged. After a kill -9 or a power cut the copy\n"
    "may stay behind; FILE is whole either way, and the copy may be deleted.\n"
    "\n"
    "  --help     this text\n";


int runPages(int argc, char** argv) {
    const Arguments args = parseArguments("pages", argc, argv, {});
    if (args.help) {
        std::fputs(PAGES_USAGE, stdout);
        return EXIT_OK;
    }
    if (args.positional.size() != 1) usageError("name one FILE");
    const std::string& path = args.positional[0];
    const PageInfo first = describePage(path, 1);
    const std::string kind = first.formatId != FMT_ILBM_CAT ? "single-image ILBM file (1 page)"
                             : isAnimation(path) ? "animation of " + std::to_string(first.pageCount) +
                                                       (first.pageCount == 1 ? " frame" : " frames") + ", one page each"
                                                 : "multi-page file of " + pagesPhrase(first.pageCount);
    std::printf("%s: %s\n", terminalSafe(path).c_str(), kind.c_str());
    // Every page from one call: an animation's from one walk of its frames.
    // A page it could not describe is asked for alone below, and refused
    // in words.
    std::vector<PageInfo> pages;
    queryAllPages(path, pages);
    for (std::int32_t page = 1; page <= first.pageCount; ++page) {
        const PageInfo i = static_cast<std::size_t>(page) <= pages.size() ? pages[static_cast<std::size_t>(page) - 1]
                                                                          : describePage(path, static_cast<std::uint32_t>(page));
        std::string compression = i.compression;
        while (!compression.empty() && compression.back() == ' ') compression.pop_back();
        std::printf("  page %d: %d x %d, %d bits per pixel, %s\n", page, i.width, i.height, i.bitsPerPixel,
                    compression.c_str());
    }
    return EXIT_OK;
}

int runDelete(int argc, char** argv) {
    const Arguments args = parseArguments("delete", argc, argv, {});
    if (args.help) {
        std::fputs(DELETE_USAGE, stdout);
        return EXIT_OK;
    }
    if (args.positional.size() != 2) usageError("name a FILE and the page N to delete");
    const std::string& path = args.positional[0];
    const std::uint32_t page = parsePositive(args.positional[1], "the page N");
    std::int32_t result = ilbm::FLT_ERR_FILE_CREATE;
    {
        // Not in place: the module deletes from a copy, which then replaces
        // the file whole, so that nothing can leave it half-moved.
        struct stat st {};
        // Before copying it: the module cannot address such a file.
        if (tooLargeForOffsets(path)) fail(describeResult(FILE_TOO_LARGE, ErrorSubject{Road::Delete, path, page}));
        if (::stat(path.c_str(), &st) == 0 || errno != ENOENT) {
            EditCopy edit(path, StartWith::CopyOfFile);
            result = deletePage(edit.workName(), static_cast<std::int32_t>(page));
            if (result == MODULE_SUCCESS) {
                edit.commit();
                return EXIT_OK;
            }
        }
    }
    ErrorSubject subject{Road::Delete, path, page};
    if (result == ilbm::FLT_ERR_BAD_PAGE_NUMBER) {
        PageInfo info;
        if (queryPage(path, 1, info) == MODULE_SUCCESS) subject.pageCount = info.pageCount;
    }
    fail(describeResult(result, subject));
}

}  // namespace ilbmtool
