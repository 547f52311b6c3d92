// Saves in the display modes and with transparency: HAM6 and HAM8 from
// 24-bit pictures (the encoder's own decoder agrees with ilbmtoppm and
// ilbmtool, every row starts with a base colour, the search beats the
// greedy baseline and ppmtoilbm), Extra-Half-Brite (exact for a picture of
// 32 colours and their halves), masking 2 from tRNS or alpha 0 on one
// colour, masking 1 with --mask plane, and partial alpha saved opaque with
// a note.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <filesystem>

#include "tests/support/save_checks.h"
#include "tests/tool/tool_runner.h"
#include "tool/colours/ham_encode.h"

using namespace tooltest;

namespace {

std::uint32_t be32(const Bytes& b, std::size_t at) {
    return static_cast<std::uint32_t>(b[at]) << 24 | static_cast<std::uint32_t>(b[at + 1]) << 16 |
           static_cast<std::uint32_t>(b[at + 2]) << 8 | b[at + 3];
}

// The CAMG word of a saved single image, or -1 when it has none.
std::int64_t camgOf(const Bytes& file) {
    for (std::size_t at = 12; at + 8 <= file.size();) {
        const std::uint32_t length = be32(file, at + 4);
        if (std::string(file.begin() + static_cast<std::ptrdiff_t>(at), file.begin() + static_cast<std::ptrdiff_t>(at + 4)) ==
            "CAMG")
            return be32(file, at + 8);
        at += 8 + length + (length & 1);
    }
    return -1;
}

// A photograph-like picture: smooth gradients, hard edges and noise.
std::vector<Rgb> testPicture(std::uint32_t width, std::uint32_t height) {
    std::vector<Rgb> pixels;
    std::uint32_t noise = 12345;
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x) {
            noise = noise * 1103515245u + 12345u;
            const int n = static_cast<int>((noise >> 16) % 9) - 4;
            const bool square = (x / 20 + y / 16) % 3 == 0;
            const auto clamp = [](int v) { return static_cast<std::uint8_t>(std::min(255, std::max(0, v))); };
            pixels.push_back({clamp(static_cast<int>(x * 255 / width) + n), clamp(square ? 40 + n : 200 - static_cast<int>(y) + n),
                              clamp(static_cast<int>((x + y) * 2 % 256) / 2 + 60 + n)});
        }
    return pixels;
}

double psnr(const std::vector<Rgb>& a, const std::vector<Rgb>& b) {
    if (a.size() != b.size() || a.empty()) return 0;
    double sum = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const double dr = a[i].r - b[i].r, dg = a[i].g - b[i].g, db = a[i].b - b[i].b;
        sum += dr * dr + dg * dg + db * db;
    }
    if (sum == 0) return 99;
    return 10 * std::log10(255.0 * 255.0 / (sum / (3.0 * static_cast<double>(a.size()))));
}

std::vector<Rgb> asRgb(const std::vector<std::uint8_t>& bytes) {
    std::vector<Rgb> out;
    for (std::size_t i = 0; i + 2 < bytes.size(); i += 3) out.push_back({bytes[i], bytes[i + 1], bytes[i + 2]});
    return out;
}

std::vector<std::uint8_t> asBytes(const std::vector<Rgb>& pixels) {
    std::vector<std::uint8_t> out;
    for (const Rgb& p : pixels) out.insert(out.end(), {p.r, p.g, p.b});
    return out;
}

std::vector<Rgb> ilbmtoolPixels(const std::string& ilbm) {
    const std::string png = ilbmtest::tempPath("back.png");
    if (runTool({"convert", ilbm, png}).status != 0) return {};
    return readPng(png).pixels;
}

std::vector<Rgb> peerPixels(const std::string& ilbm) {
    const ilbmtest::Ppm ppm = ilbmtest::decodeWithIlbmtoppm(ilbm);
    return ppm.pixels;
}

TEST(HamEncoder, RowsStartWithABaseColourAndTheSearchBeatsTheGreedyBaseline) {
    const std::uint32_t width = 97, height = 40;
    const std::vector<std::uint8_t> rgb = asBytes(testPicture(width, height));
    for (const std::int32_t planes : {6, 8}) {
        SCOPED_TRACE(std::to_string(planes) + " planes");
        const auto beam = ilbmtool::encodeHam(rgb.data(), width, height, planes, ilbmtool::HamSearch::Beam);
        const auto greedy = ilbmtool::encodeHam(rgb.data(), width, height, planes, ilbmtool::HamSearch::Greedy);
        ASSERT_EQ(beam.base.size(), std::size_t{1} << (planes - 2));
        ASSERT_EQ(beam.codes.size(), std::size_t{width} * height);
        for (std::uint32_t y = 0; y < height; ++y)
            EXPECT_EQ(beam.codes[y * width] >> (planes - 2), 0) << "row " << y << " starts with a modify";
        const double ours = psnr(asRgb(ilbmtool::decodeHam(beam, width, height)), asRgb(rgb));
        const double baseline = psnr(asRgb(ilbmtool::decodeHam(greedy, width, height)), asRgb(rgb));
        EXPECT_GT(ours, baseline + 1.0) << ours << " dB against " << baseline;
    }
}

TEST(HamEncoder, APictureOfAsManyColoursAsBasesIsExact) {
    // 16 colours, far apart: HAM6 sets each from the base colours.
    std::vector<std::uint8_t> rgb;
    for (int i = 0; i < 64 * 8; ++i) {
        const int c = (i * 7 + i / 64) % 16;
        rgb.insert(rgb.end(), {static_cast<std::uint8_t>(c * 16 + 3), static_cast<std::uint8_t>(255 - c * 13),
                               static_cast<std::uint8_t>(c % 4 * 80)});
    }
    const auto ham = ilbmtool::encodeHam(rgb.data(), 64, 8, 6, ilbmtool::HamSearch::Beam);
    EXPECT_EQ(ilbmtool::decodeHam(ham, 64, 8), rgb);
}

TEST(ToolModes, HamSavesDecodeAlikeEverywhereAndCarryTheirMode) {
    const std::uint32_t width = 70, height = 23;
    const std::vector<Rgb> pixels = testPicture(width, height);
    const std::string png = ilbmtest::tempPath("picture.png");
    writePng(png, width, height, PngKind::Rgb, pixels);
    for (const auto& [mode, planes] : {std::pair{"ham6", 6}, std::pair{"ham8", 8}}) {
        SCOPED_TRACE(mode);
        const std::string ilbm = ilbmtest::tempPath("ham.iff");
        const ToolRun run = runTool({"convert", png, ilbm, "--mode", mode});
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "");
        const Bytes file = ilbmtest::readFile(ilbm);
        EXPECT_EQ(file[20 + 8], planes);
        EXPECT_EQ(camgOf(file), 0x800);
        EXPECT_EQ(peerComplaints(ilbm), "");
        const std::vector<Rgb> ours = ilbmtoolPixels(ilbm);
        EXPECT_EQ(mismatches(ours, peerPixels(ilbm)), 0u) << "ilbmtool and ilbmtoppm show the file differently";
        const auto encoded = ilbmtool::encodeHam(asBytes(pixels).data(), width, height, planes, ilbmtool::HamSearch::Beam);
        EXPECT_EQ(mismatches(ours, asRgb(ilbmtool::decodeHam(encoded, width, height))), 0u)
            << "the encoder's decoder differs from the readers'";
        EXPECT_GT(psnr(ours, pixels), planes == 6 ? 30.0 : 36.0);
    }
}

TEST(ToolModes, HamBeatsPpmtoilbmOnARealPicture) {
    const std::string source = corpusDir() + "/ref.iff";
    if (!std::filesystem::exists(source)) GTEST_SKIP() << "no " << source;
    const std::string ppm = ilbmtest::tempPath("ref.ppm");
    ASSERT_EQ(runTool({"convert", source, ppm}).status, 0);
    const std::vector<Rgb> pixels = peerPixels(source);
    for (const auto& [mode, margin] : {std::pair{"ham6", 3.0}, std::pair{"ham8", 5.0}}) {
        const std::string ours = ilbmtest::tempPath("ours.iff"), theirs = ilbmtest::tempPath("theirs.iff");
        ASSERT_EQ(runTool({"convert", ppm, ours, "--mode", mode}).status, 0);
        ASSERT_EQ(runShell(std::string("ppmtoilbm -") + mode + " '" + ppm + "' > '" + theirs + "'").status, 0);
        const double oursDb = psnr(peerPixels(ours), pixels), theirsDb = psnr(peerPixels(theirs), pixels);
        EXPECT_GT(oursDb, theirsDb + margin) << mode << ": " << oursDb << " dB against ppmtoilbm's " << theirsDb;
    }
}

TEST(ToolModes, ExtraHalfBriteKeepsAPictureOfThirtyTwoColoursAndTheirHalves) {
    std::vector<Rgb> palette;
    for (int i = 0; i < 32; ++i)
        palette.push_back({static_cast<std::uint8_t>(i * 8 + 7), static_cast<std::uint8_t>(250 - i * 5),
                           static_cast<std::uint8_t>((i * 37) % 256)});
    std::vector<Rgb> pixels;
    for (int i = 0; i < 50 * 20; ++i) {
        const Rgb c = palette[static_cast<std::size_t>((i * 11 + i / 50) % 32)];
        pixels.push_back(i % 3 == 0 ? Rgb{static_cast<std::uint8_t>(c.r >> 1), static_cast<std::uint8_t>(c.g >> 1),
                                          static_cast<std::uint8_t>(c.b >> 1)}
                                    : c);
    }
    const std::string png = ilbmtest::tempPath("ehb.png");
    writePng(png, 50, 20, PngKind::Rgb, pixels);
    const std::string ilbm = ilbmtest::tempPath("ehb.iff");
    const ToolRun run = runTool({"convert", png, ilbm, "--mode", "ehb"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "") << "an exact save has nothing to note";
    const Bytes file = ilbmtest::readFile(ilbm);
    EXPECT_EQ(file[20 + 8], 6);
    EXPECT_EQ(camgOf(file), 0x80);
    EXPECT_EQ(peerComplaints(ilbm), "");
    EXPECT_EQ(mismatches(peerPixels(ilbm), pixels), 0u);
    EXPECT_EQ(mismatches(ilbmtoolPixels(ilbm), pixels), 0u);

    // Any other picture: quantised to 32 colours and halves, with a note.
    const std::vector<Rgb> many = testPicture(60, 30);
    writePng(png, 60, 30, PngKind::Rgb, many);
    const ToolRun quantised = runTool({"convert", png, ilbm, "--mode", "ehb"});
    ASSERT_EQ(quantised.status, 0) << quantised.err;
    EXPECT_NE(quantised.err.find("Extra-Half-Brite"), std::string::npos) << quantised.err;
    EXPECT_EQ(mismatches(peerPixels(ilbm), ilbmtoolPixels(ilbm)), 0u);
    EXPECT_GT(psnr(peerPixels(ilbm), many), 24.0);
}

TEST(ToolModes, RealExtraHalfBritePicturesStayExact) {
    for (const char* name : {"wild/aqb_hope_ehb.iff", "wild/bbd_trp_ehb_hires.iff"}) {
        const std::string source = corpusDir() + "/" + name;
        if (!std::filesystem::exists(source)) continue;
        SCOPED_TRACE(name);
        const std::string png = ilbmtest::tempPath("real_ehb.png"), ilbm = ilbmtest::tempPath("real_ehb.iff");
        ASSERT_EQ(runTool({"convert", source, png}).status, 0);
        const ToolRun run = runTool({"convert", png, ilbm, "--mode", "ehb"});
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(mismatches(ilbmtoolPixels(ilbm), readPng(png).pixels), 0u);
    }
}

TEST(ToolModes, ModeAndDepthOrAnUnknownModeAreRefusedInWords) {
    const std::string png = ilbmtest::tempPath("any.png");
    writePng(png, 4, 4, PngKind::Rgb, testPicture(4, 4));
    const ToolRun both = runTool({"convert", png, ilbmtest::tempPath("x.iff"), "--mode", "ham6", "--depth", "6"});
    EXPECT_EQ(both.status, 2);
    EXPECT_NE(both.err.find("--mode or --depth"), std::string::npos) << both.err;
    const ToolRun unknown = runTool({"convert", png, ilbmtest::tempPath("x.iff"), "--mode", "ham7"});
    EXPECT_EQ(unknown.status, 2);
    EXPECT_NE(unknown.err.find("ham6, ham8 or ehb"), std::string::npos) << unknown.err;
    const ToolRun mask = runTool({"convert", png, ilbmtest::tempPath("x.iff"), "--mask", "colour"});
    EXPECT_EQ(mask.status, 2);
}

// The masking byte and transparent colour of a saved single image.
struct Masking {
    int masking = -1, transparent = -1;
};
Masking maskingOf(const std::string& ilbm) {
    const Bytes file = ilbmtest::readFile(ilbm);
    if (file.size() < 40) return {};
    return {file[20 + 9], file[20 + 12] << 8 | file[20 + 13]};
}

TEST(ToolTransparency, OneTransparentColourBecomesMaskingTwo) {
    // A palette PNG whose tRNS makes entry 2 transparent.
    std::vector<Rgb> palette = {{200, 10, 10}, {10, 200, 10}, {90, 90, 250}, {250, 250, 0}};
    std::vector<std::uint8_t> indices;
    for (int i = 0; i < 21 * 6; ++i) indices.push_back(static_cast<std::uint8_t>((i * 3 + i / 21) % 4));
    const std::string png = ilbmtest::tempPath("trns.png"), ilbm = ilbmtest::tempPath("trns.iff");
    writePng(png, 21, 6, PngKind::Indexed, {}, palette, indices, 8, {255, 255, 0, 255});
    ToolRun run = runTool({"convert", png, ilbm});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(maskingOf(ilbm).masking, 2);
    EXPECT_EQ(maskingOf(ilbm).transparent, 2);
    EXPECT_EQ(peerComplaints(ilbm), "");

    // RGBA whose alpha is 0 on exactly the pixels of one colour.
    std::vector<Rgb> pixels = testPicture(30, 9);
    std::vector<std::uint8_t> alpha(pixels.size(), 255);
    for (std::size_t i = 0; i < pixels.size(); i += 4) {
        pixels[i] = {1, 2, 3};
        alpha[i] = 0;
    }
    for (Rgb& p : pixels) p.r = static_cast<std::uint8_t>((p.r & 0xF0) | 1);  // few colours: saved colour-mapped
    for (Rgb& p : pixels) p.g = static_cast<std::uint8_t>(p.g & 0xC0);
    for (Rgb& p : pixels) p.b = 7;
    for (std::size_t i = 0; i < pixels.size(); i += 4) pixels[i] = {0, 0, 0};
    writePng(png, 30, 9, PngKind::Rgb, pixels, {}, {}, 8, alpha);
    run = runTool({"convert", png, ilbm});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    ASSERT_EQ(maskingOf(ilbm).masking, 2);
    const std::vector<Rgb> back = ilbmtoolPixels(ilbm);
    EXPECT_EQ(mismatches(back, pixels), 0u);
}

TEST(ToolTransparency, PartialAlphaIsSavedOpaqueWithANoteAndMaskPlaneKeepsAMask) {
    const std::vector<Rgb> pixels = testPicture(33, 10);
    std::vector<std::uint8_t> alpha;
    for (std::size_t i = 0; i < pixels.size(); ++i) alpha.push_back(static_cast<std::uint8_t>(i % 5 == 0 ? 0 : i % 7 == 0 ? 128 : 255));
    const std::string png = ilbmtest::tempPath("partial.png"), ilbm = ilbmtest::tempPath("partial.iff");
    writePng(png, 33, 10, PngKind::Rgb, pixels, {}, {}, 8, alpha);
    ToolRun run = runTool({"convert", png, ilbm});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("saved opaque"), std::string::npos) << run.err;
    EXPECT_EQ(maskingOf(ilbm).masking, 0);
    EXPECT_EQ(mismatches(ilbmtoolPixels(ilbm), pixels), 0u);

    for (const std::vector<std::string>& extra : {std::vector<std::string>{}, std::vector<std::string>{"--mode", "ham6"}}) {
        std::vector<std::string> args = {"convert", png, ilbm, "--mask", "plane"};
        if (extra.empty()) args.insert(args.end(), {"--depth", "8"});  // ffmpeg reads no 24 planes with a mask
        args.insert(args.end(), extra.begin(), extra.end());
        run = runTool(args);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(maskingOf(ilbm).masking, 1);
        EXPECT_EQ(peerComplaints(ilbm), "");
        const std::string mask = ilbmtest::tempPath("mask.pbm");
        ASSERT_EQ(runShell("ilbmtoppm -maskfile '" + mask + "' '" + ilbm + "' > /dev/null && pnmtoplainpnm '" + mask +
                           "' > '" + mask + ".txt'").status,
                  0);
        const Bytes text = ilbmtest::readFile(mask + ".txt");
        std::string bits;
        int fields = 0;
        for (std::size_t at = 0; at < text.size(); ++at) {
            if (fields < 3) {  // "P1", width and height
                if (std::isspace(text[at]) && at > 0 && !std::isspace(text[at - 1])) ++fields;
                continue;
            }
            if (text[at] == '0' || text[at] == '1') bits += static_cast<char>(text[at]);
        }
        std::string expected;
        for (const std::uint8_t a : alpha) expected += a != 0 ? '1' : '0';
        EXPECT_EQ(bits, expected);
    }
}

}  // namespace
