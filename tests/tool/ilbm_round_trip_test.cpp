// ILBM to ILBM keeps what the file says: on every real colour-mapped still
// of the shared corpus, the picture (indices and colour map), the CAMG
// bits, masking 2 and its colour, the mask plane of masking 1, the pixel
// aspect and the chunks a paint program needs back come out as they went
// in.
#include <gtest/gtest.h>

#include <filesystem>
#include <algorithm>
#include <map>
#include <set>

#include "tests/support/save_checks.h"
#include "tests/tool/tool_runner.h"

using namespace tooltest;

namespace {

std::uint32_t be32(const Bytes& b, std::size_t at) {
    return static_cast<std::uint32_t>(b[at]) << 24 | static_cast<std::uint32_t>(b[at + 1]) << 16 |
           static_cast<std::uint32_t>(b[at + 2]) << 8 | b[at + 3];
}

// What a single FORM ILBM says beyond its pixels.
struct Said {
    bool ilbm = false;
    std::int64_t camg = -1;
    int masking = -1, transparent = -1, xAspect = -1, yAspect = -1;
    std::multimap<std::string, Bytes> chunks;  // the kept ones
};

Said said(const std::string& path) {
    static const std::set<std::string> keptIds = {"CRNG", "CCRT", "DRNG", "GRAB", "DPPS",
                                                   "ANNO", "AUTH", "NAME", "(c) ", "DPI "};
    const Bytes file = ilbmtest::readFile(path);
    Said out;
    if (file.size() < 12 || std::string(file.begin(), file.begin() + 4) != "FORM" ||
        std::string(file.begin() + 8, file.begin() + 12) != "ILBM")
        return out;
    out.ilbm = true;
    const std::size_t end = std::min<std::size_t>(file.size(), be32(file, 4) + 8);
    for (std::size_t at = 12; at + 8 <= end;) {
        const std::string id(file.begin() + static_cast<std::ptrdiff_t>(at), file.begin() + static_cast<std::ptrdiff_t>(at + 4));
        const std::uint32_t length = be32(file, at + 4);
        if (at + 8 + length > end) break;
        const auto data = file.begin() + static_cast<std::ptrdiff_t>(at + 8);
        if (id == "BMHD" && length >= 20) {
            out.masking = data[9];
            out.transparent = data[12] << 8 | data[13];
            out.xAspect = data[14];
            out.yAspect = data[15];
        }
        if (id == "CAMG" && length >= 4) out.camg = be32(file, at + 8);
        if (keptIds.count(id) > 0) out.chunks.insert({id, Bytes(data, data + length)});
        at += 8 + length + (length & 1);
    }
    return out;
}

// The mask plane as ilbmtoppm writes it (PBM), or "" when it cannot.
std::string peerMask(const std::string& ilbm) {
    const std::string mask = ilbmtest::tempPath("rt_mask.pbm");
    if (runShell("ilbmtoppm -maskfile '" + mask + "' '" + ilbm + "' > /dev/null").status != 0) return "";
    const Bytes bytes = ilbmtest::readFile(mask);
    return std::string(bytes.begin(), bytes.end());
}

std::vector<std::string> stills() {
    std::vector<std::string> found;
    for (const std::string& folder : {corpusDir(), corpusDir() + "/wild"}) {
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
            const std::string ext = entry.path().extension().string();
            if (ext == ".iff" || ext == ".ilbm" || ext == ".lbm") found.push_back(entry.path().string());
        }
    }
    std::sort(found.begin(), found.end());
    return found;
}

TEST(IlbmRoundTrip, EveryRealColourMappedStillKeepsWhatItsFileSays) {
    int checked = 0;
    for (const std::string& source : stills()) {
        const ilbmtest::InfoResult info = ilbmtest::infoFor(source, 1);
        if (info.result != 1 || info.info.bitsPerPixel > 8 || info.info.pageCount != 1) continue;
        const std::string png = ilbmtest::tempPath("rt_source.png");
        if (runTool({"convert", source, png}).status != 0) continue;  // refused by the reader: no still of ours
        const Png before = readPng(png);
        if (before.colourType != 3) continue;  // grey pages: no colour map to keep
        SCOPED_TRACE(source);
        ++checked;
        const std::string saved = ilbmtest::tempPath("rt_saved.iff");
        const ToolRun run = runTool({"convert", source, saved});
        ASSERT_EQ(run.status, 0) << run.err;
        const std::string back = ilbmtest::tempPath("rt_back.png");
        ASSERT_EQ(runTool({"convert", saved, back}).status, 0);
        const Png after = readPng(back);
        EXPECT_EQ(after.indices, before.indices);
        EXPECT_EQ(mismatches(after.palette, before.palette), 0u);
        EXPECT_EQ(mismatches(after.pixels, before.pixels), 0u);

        const Said from = said(source), to = said(saved);
        ASSERT_TRUE(to.ilbm);
        if (!from.ilbm) continue;  // PBM, ACBM: the picture alone
        EXPECT_EQ(to.camg, from.camg);
        if (from.masking == 2) {
            EXPECT_EQ(to.masking, 2);
            EXPECT_EQ(to.transparent, from.transparent);
        } else if (from.masking == 1) {
            EXPECT_EQ(to.masking, 1);
            EXPECT_EQ(peerMask(saved), peerMask(source)) << "the mask plane differs";
        } else {
            EXPECT_EQ(to.masking, 0);
        }
        // The file's own aspect bytes; none (0) becomes square pixels.
        const bool given = from.xAspect != 0 && from.yAspect != 0;
        const bool square = !given || from.xAspect == from.yAspect;
        EXPECT_EQ(to.xAspect, given ? from.xAspect : 1);
        EXPECT_EQ(to.yAspect, given ? from.yAspect : 1);
        EXPECT_TRUE(to.chunks == from.chunks) << to.chunks.size() << " chunks kept of " << from.chunks.size();
        const ilbmtest::Ppm peer = ilbmtest::decodeWithIlbmtoppm(saved);
        EXPECT_GT(peer.width, 0);
        std::string complaints = peer.complaints;
        if (!square) complaints.erase(0, complaints.find('\n') + 1);  // the aspect the file asks for
        EXPECT_EQ(complaints.find("extraneous"), std::string::npos) << complaints;
        EXPECT_EQ(complaints.find("unknown chunk"), std::string::npos) << complaints;
    }
    if (checked == 0) GTEST_SKIP() << "no corpus at " << corpusDir();
    EXPECT_GE(checked, 10);
}

}  // namespace
