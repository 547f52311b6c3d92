// Command-line host of the module: describes every page of ILBM files.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "host/entry_points.h"
#include "host/kernel_services.h"

namespace {

int describe(const std::string& path) {
    const std::int32_t file = krnOpen(path.c_str(), KRN_O_UNTRANSLATED, KRN_PERM_READ);
    if (file < 0) {
        std::fprintf(stderr, "%s: cannot open the file\n", path.c_str());
        return 1;
    }
    int status = 0;
    for (std::uint32_t page = 1;; ++page) {
        FileInfo info{};
        InfoRequest request{};
        request.file = file;
        request.info = &info;
        request.page = page;
        const std::int32_t result = fltInfo(&request);
        if (result != 1) {
            std::fprintf(stderr, "%s: not readable as ILBM (code %d)\n", path.c_str(), result);
            status = 1;
            break;
        }
        std::printf("%s  page %u of %d  %d x %d  %d bpp  \"%s\"\n", path.c_str(), info.pageNumber, info.pageCount,
                    info.width, info.height, info.bitsPerPixel, info.compressionName);
        if (static_cast<std::int32_t>(page) >= info.pageCount) break;
    }
    krnClose(file);
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3 || std::strcmp(argv[1], "info") != 0) {
        std::fprintf(stderr, "usage: ilbmtool info FILE|DIR...\n");
        return 2;
    }
    int status = 0;
    for (int i = 2; i < argc; ++i) {
        std::vector<std::string> paths;
        if (std::filesystem::is_directory(argv[i])) {
            for (const auto& entry : std::filesystem::directory_iterator(argv[i]))
                if (entry.is_regular_file()) paths.push_back(entry.path().string());
            std::sort(paths.begin(), paths.end());
        } else {
            paths.push_back(argv[i]);
        }
        for (const auto& path : paths) status |= describe(path);
    }
    return status;
}
