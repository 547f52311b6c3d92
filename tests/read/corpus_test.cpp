// Real-world files: every ILBM (and PBM) page decodes to the pixels netpbm's
// ilbmtoppm gives, an independent reader.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>

#include "core/result_codes.h"
#include "tests/support/host_calls.h"

using namespace ilbm;
using namespace ilbmtest;

namespace {

struct Ppm {
    int width = 0, height = 0;
    Bytes rgb;
};

// Runs ilbmtoppm on the file and parses its binary PPM.
bool referenceDecode(const std::string& path, Ppm& out) {
    const std::string command = "ilbmtoppm '" + path + "' 2>/dev/null";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    if (!pipe) return false;
    Bytes data;
    std::uint8_t buffer[65536];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe.get())) > 0) data.insert(data.end(), buffer, buffer + got);
    // Header: P6, width, height, maxval, one whitespace byte.
    std::size_t pos = 0;
    const auto token = [&]() {
        while (pos < data.size() && std::isspace(data[pos])) ++pos;
        std::string t;
        while (pos < data.size() && !std::isspace(data[pos])) t += static_cast<char>(data[pos++]);
        return t;
    };
    if (token() != "P6") return false;
    out.width = std::stoi(token());
    out.height = std::stoi(token());
    if (token() != "255") return false;
    ++pos;
    out.rgb.assign(data.begin() + static_cast<std::ptrdiff_t>(pos), data.end());
    return out.rgb.size() == static_cast<std::size_t>(out.width) * out.height * 3;
}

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
        Ppm reference;
        ASSERT_TRUE(referenceDecode(path, reference)) << path;
        ASSERT_EQ(reference.width, info.info.width) << path;
        ASSERT_EQ(reference.height, info.info.height) << path;
        ASSERT_EQ(load.bands.size(), static_cast<std::size_t>(info.info.height)) << path;
        std::size_t mismatches = 0;
        for (int y = 0; y < reference.height; ++y) {
            const auto row = rowToRgb(load, static_cast<std::size_t>(y), info.info.width, info.info.bitsPerPixel);
            for (int x = 0; x < reference.width; ++x) {
                const std::uint8_t* want = &reference.rgb[(static_cast<std::size_t>(y) * reference.width + x) * 3];
                if (row[x].r != want[0] || row[x].g != want[1] || row[x].b != want[2]) ++mismatches;
            }
        }
        EXPECT_EQ(mismatches, 0u) << path;
        ++compared;
    }
    EXPECT_GE(compared, 10);
}
