// Real-world files: every ILBM (and PBM) page decodes to the pixels netpbm's
// ilbmtoppm gives, an independent reader (HAM rows from colour 0).
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>

#include "core/result_codes.h"
#include "tests/support/host_calls.h"
#include "tests/support/save_checks.h"

using namespace ilbm;
using namespace ilbmtest;

namespace {

std::vector<std::string> corpusFiles() {
    std::vector<std::string> files;
    if (!std::filesystem::is_directory(ILBM_CORPUS_DIR)) return files;
    for (const auto& entry : std::filesystem::directory_iterator(ILBM_CORPUS_DIR)) {
        const std::string ext = entry.path().extension().string();
        if (ext == ".iff" || ext == ".lbm") files.push_back(entry.path().string());
    }
    std::sort(files.begin(), files.end());
    return files;
}

class Corpus : public KernelResources {};

}  // namespace

TEST_F(Corpus, EveryIlbmFileMatchesTheIndependentReader) {
    const auto files = corpusFiles();
    if (files.empty()) GTEST_SKIP() << "no corpus at " << ILBM_CORPUS_DIR;
    ASSERT_EQ(std::system("command -v ilbmtoppm >/dev/null 2>&1"), 0) << "netpbm's ilbmtoppm is needed";
    int compared = 0;
    for (const std::string& path : files) {
        // The .lbm files are FORM PBM, chunky rows read as 8-plane images.
        const InfoResult info = infoFor(path);
        ASSERT_EQ(info.result, FLT_SUCCESS) << path;
        const LoadResult load = loadFile(path);
        ASSERT_EQ(load.result, FLT_SUCCESS) << path;
        const Ppm reference = decodeWithIlbmtoppm(path);
        ASSERT_GT(reference.width, 0) << "ilbmtoppm refused " << path;
        ASSERT_EQ(reference.width, info.info.width) << path;
        ASSERT_EQ(reference.height, info.info.height) << path;
        ASSERT_EQ(load.bands.size(), static_cast<std::size_t>(info.info.height)) << path;
        std::size_t mismatches = 0;
        for (int y = 0; y < reference.height; ++y) {
            const auto row = rowToRgb(load, static_cast<std::size_t>(y), info.info.width, info.info.bitsPerPixel);
            for (int x = 0; x < reference.width; ++x) {
                const Rgb& want = reference.pixels[static_cast<std::size_t>(y) * reference.width + x];
                if (row[x].r != want.r || row[x].g != want.g || row[x].b != want.b) ++mismatches;
            }
        }
        EXPECT_EQ(mismatches, 0u) << path;
        ++compared;
    }
    EXPECT_GE(compared, 10);
}
