// Real files from the wild, of every kind the module meets: each one gives
// what the table says. A file read is converted by ilbmtool and its colours
// compared with an independent decoder (netpbm's ilbmtoppm where it reads
// the file, else the picture its source's own decoder tests expect, and
// ffmpeg's frames for an animation); a file refused must be refused with
// the module's code and in words that say what the file is.
#include <gtest/gtest.h>
#include <spng.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <regex>

#include "core/result_codes.h"
#include "tests/support/host_calls.h"
#include "tests/support/save_checks.h"
#include "tests/tool/tool_runner.h"

using namespace ilbm;
using namespace tooltest;

namespace {

std::string wildDir() { return corpusDir() + "/wild"; }

// Every pixel as red, green, blue, alpha of 16 bits, whatever the PNG's
// colour type and depth, so that pictures compare by colour.
struct Rgba16 {
    std::uint32_t width = 0, height = 0;
    std::vector<std::uint16_t> samples;
    std::string error;
};

Rgba16 decodeRgba16(const std::string& path) {
    Rgba16 image;
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "rb"), std::fclose);
    if (!file) {
        image.error = "no file " + path;
        return image;
    }
    std::unique_ptr<spng_ctx, void (*)(spng_ctx*)> ctx(spng_ctx_new(0), spng_ctx_free);
    spng_ihdr ihdr{};
    std::size_t size = 0;
    int ret = spng_set_png_file(ctx.get(), file.get());
    if (ret == 0) ret = spng_get_ihdr(ctx.get(), &ihdr);
    if (ret == 0) ret = spng_decoded_image_size(ctx.get(), SPNG_FMT_RGBA16, &size);
    if (ret == 0) {
        image.samples.resize(size / 2);
        ret = spng_decode_image(ctx.get(), image.samples.data(), size, SPNG_FMT_RGBA16, SPNG_DECODE_TRNS);
    }
    if (ret != 0) {
        image.error = path + ": " + spng_strerror(ret);
        image.samples.clear();
        return image;
    }
    image.width = ihdr.width;
    image.height = ihdr.height;
    return image;
}

std::size_t differingPixels(const Rgba16& a, const Rgba16& b) {
    if (a.width != b.width || a.height != b.height || a.samples.size() != b.samples.size())
        return std::max<std::size_t>(a.samples.size(), b.samples.size()) / 4 + 1;
    std::size_t count = 0;
    for (std::size_t i = 0; i < a.samples.size(); i += 4)
        if (!std::equal(&a.samples[i], &a.samples[i] + 4, &b.samples[i])) ++count;
    return count;
}

// ilbmtoppm's 8-bit RGB of a file, with its own options, HAM rows started
// from colour 0; nothing when it refuses the file.
std::optional<std::vector<Rgb>> ilbmtoppm(const std::string& path, const std::string& options) {
    ilbmtest::Ppm ppm = ilbmtest::decodeWithIlbmtoppm(path, options);
    if (ppm.width == 0) return std::nullopt;
    return std::move(ppm.pixels);
}

// The file with its ByteRun1 rows unpacked and stored plainly (compression
// 0): for a file whose packets cross plane rows, which ilbmtoppm does not
// unpack but reads well stored plainly. Written here from the packet rules
// alone, so it shares nothing with the module's unpacker.
std::string storedPlainly(const std::string& path) {
    const Bytes file = ilbmtest::readFile(path);
    std::vector<Bytes> chunks;
    Bytes bmhd;
    for (std::size_t at = 12; at + 8 <= file.size();) {
        const std::string id(file.begin() + static_cast<std::ptrdiff_t>(at), file.begin() + static_cast<std::ptrdiff_t>(at) + 4);
        const std::size_t length = static_cast<std::size_t>(file[at + 4]) << 24 | file[at + 5] << 16 | file[at + 6] << 8 | file[at + 7];
        Bytes data(file.begin() + static_cast<std::ptrdiff_t>(at + 8), file.begin() + static_cast<std::ptrdiff_t>(at + 8 + length));
        if (id == "BMHD") {
            data[10] = 0;
            bmhd = data;
        }
        if (id == "BODY") {
            const std::size_t width = static_cast<std::size_t>(bmhd[0]) << 8 | bmhd[1];
            const std::size_t height = static_cast<std::size_t>(bmhd[2]) << 8 | bmhd[3];
            const std::size_t planes = bmhd[8] + (bmhd[9] == 1 ? 1 : 0);
            const std::size_t rowBytes = (width + 15) / 16 * 2 * planes;
            Bytes plain;
            std::size_t in = 0;
            while (plain.size() < rowBytes * height && in < data.size()) {
                const auto n = static_cast<std::int8_t>(data[in++]);
                if (n >= 0) {
                    plain.insert(plain.end(), data.begin() + static_cast<std::ptrdiff_t>(in),
                                 data.begin() + static_cast<std::ptrdiff_t>(in) + n + 1);
                    in += static_cast<std::size_t>(n) + 1;
                } else if (n != -128) {
                    plain.insert(plain.end(), static_cast<std::size_t>(1 - n), data[in++]);
                }
            }
            data = plain;
        }
        chunks.push_back(ilbmtest::chunk(id.c_str(), data));
        at += 8 + length + (length & 1);
    }
    return ilbmtest::writeTemp(ilbmtest::form("ILBM", chunks), std::filesystem::path(path).filename().string());
}

enum class Oracle {
    Ilbmtoppm,         // ilbmtoppm with `options` reads the file
    IlbmtoppmPlainly,  // ilbmtoppm reads the file once its rows are stored plainly
    IlbmtoppmPadded,   // the file lacks its final pad byte: ilbmtoppm reads it with one appended,
                       // and the module's load equals the load of that copy
    ExpectedPng,       // NAME.expected.png beside the file
    FfmpegFrames,      // as many pages as ffmpeg decodes frames (one for a still), each the same picture
    None,              // no independent reader decodes it as the module does: read, size checked
    Refused,
};

struct WildCase {
    const char* file;
    Oracle oracle;
    const char* options = "";            // ilbmtoppm's, or what the picture is
    std::int32_t infoCode = FLT_SUCCESS;  // fltInfo
    std::int32_t loadCode = FLT_SUCCESS;  // fltLoad
    const char* says = "";                // the refusal, a regular expression
};

// Besides its oracle, every file read that has a picture its source's tests
// expect equals that picture too.
const WildCase kCases[] = {
    {"ab3_alphablit24.iff", Oracle::Ilbmtoppm},
    {"ab3_c1w_low_rtg.iff", Oracle::Ilbmtoppm},
    {"ab3_logo8.iff", Oracle::Ilbmtoppm},
    {"ab3_pirata24_alph.iff", Oracle::Ilbmtoppm},
    {"ab3_test1.anim", Oracle::FfmpegFrames},
    {"ab3_ball_raw_mask2.iff", Oracle::Ilbmtoppm},
    {"aqb_clef.ilbm", Oracle::Ilbmtoppm},
    {"aqb_hope_ehb.iff", Oracle::Ilbmtoppm},
    // Rows that run past their end, decoded plane row by plane row, and a
    // BODY that ends 8 rows short (colour 0 there); ilbmtoppm refuses it.
    {"aros_nlist_glowbsp_6pl.iff", Oracle::FfmpegFrames},
    {"bbd_interlace_nopad.iff", Oracle::IlbmtoppmPadded},
    {"bbd_splatoon_sheet1.iff", Oracle::Ilbmtoppm},
    {"bbd_trp_ehb_hires.iff", Oracle::Ilbmtoppm},
    {"cg_button_mask_raw.iff", Oracle::Ilbmtoppm},
    {"cg_orbs_mask_cmp3.iff", Oracle::Refused, "", FLT_SUCCESS, FLT_ERR_UNSUPPORTED,
     "cg_orbs_mask_cmp3\\.iff uses a compression the module does not know"},
    {"cg_orbs_mask_rle.iff", Oracle::IlbmtoppmPlainly},
    {"dpjs_sham_16x4.ilbm", Oracle::Ilbmtoppm},
    {"dpjs_sham_320x256.iff", Oracle::Ilbmtoppm},
    {"kde_deep_rgb8.iff", Oracle::ExpectedPng},
    // HAM with 5 planes: ilbmtoppm decodes it otherwise than the display.
    {"kde_ham5.iff", Oracle::ExpectedPng, "HAM5"},
    {"kde_meta_rgba32.iff", Oracle::ExpectedPng, "RGBA"},
    {"kde_ocs_pchg_16cl.iff", Oracle::Ilbmtoppm},
    {"kde_aga_pchg_16cl.iff", Oracle::Ilbmtoppm},
    // FORM RGFX, 8-bit chunky through its RCOL table, whose transparent
    // colour 255 is alpha 0; its FORM length leaves out 28 bytes of its
    // chunks (RFLG and RDIP), which end the file.
    {"kde_sv5_idx8_rgfx.iff", Oracle::ExpectedPng, "RGFX"},
    {"kde_testcard_acbm.iff", Oracle::ExpectedPng},
    {"kde_testcard_bitmap1.iff", Oracle::Ilbmtoppm},
    // No CMAP: the CMYK chunk gives the colours; ilbmtoppm rounds them
    // otherwise, up to one level off.
    {"kde_testcard_cmyk.iff", Oracle::ExpectedPng, "CMYK"},
    {"kde_testcard_gray8.iff", Oracle::Ilbmtoppm},
    {"kde_testcard_pbm.iff", Oracle::Ilbmtoppm},
    {"kde_testcard_rgb24.iff", Oracle::Ilbmtoppm},
    // ilbmtoppm takes the two bytes of each 16-bit component the other way
    // round; the picture expected shows the 8-bit test card in the high bytes.
    {"kde_testcard_rgb48.iff", Oracle::ExpectedPng, "16-bit RGB"},
    {"kde_testcard_rgb8.iff", Oracle::ExpectedPng},
    {"lif_ironman_ham.anim", Oracle::FfmpegFrames},
    {"libilbm_missing-bmhd.ilbm", Oracle::Refused, "", FLT_ERR_FILE_READ, FLT_ERR_BAD_FORMAT,
     "missing-bmhd\\.ilbm has no BMHD header"},
    // Compression 2: each plane from its own VDAT chunk.
    {"zig_sample_4bit_atari_vdat.iff", Oracle::FfmpegFrames},
};

// The masked files' transparent pixels in the PNG: the ball's colour 0
// (as ffmpeg gives it), the mask planes' clear bits; the clef's pixels
// never take its transparent colour. Every other file read is opaque but
// for its own alpha channel.
const std::map<std::string, std::size_t> kTransparentPixels = {
    {"ab3_ball_raw_mask2.iff", 68}, {"aqb_clef.ilbm", 0}, {"aros_nlist_glowbsp_6pl.iff", 7626},
    {"cg_button_mask_raw.iff", 468}, {"cg_orbs_mask_rle.iff", 1627}, {"kde_sv5_idx8_rgfx.iff", 3479}};

class WildFiles : public ilbmtest::KernelResources {};

// ffmpeg's frames of an animation, one after the other, 8-bit RGB.
Bytes ffmpegFrames(const std::string& path) {
    const std::string command =
        "ffmpeg -nostdin -v error -i '" + path + "' -fps_mode passthrough -f rawvideo -pix_fmt rgb24 - 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return {};
    Bytes out;
    std::uint8_t buffer[65536];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.insert(out.end(), buffer, buffer + got);
    if (pclose(pipe) != 0) return {};
    return out;
}

// Every page of the animation written by convert --all-pages, against
// ffmpeg's frame of the same number. HAM frames may differ in the low bits
// of a component: the module keeps those of the pixel to the left as HAM
// does, ffmpeg scales the modified value; the high four bits are equal,
// rows starting from colour 0 in both.
void checkFrames(const WildCase& c, const std::string& path) {
    const auto first = ilbmtest::infoFor(path);
    ASSERT_EQ(first.result, FLT_SUCCESS) << c.file;
    const auto pages = static_cast<std::size_t>(first.info.pageCount);
    const auto frameBytes = static_cast<std::size_t>(first.info.width) * first.info.height * 3;
    const Bytes reference = ffmpegFrames(path);
    ASSERT_GT(frameBytes, 0u);
    ASSERT_EQ(reference.size() % frameBytes, 0u) << c.file;
    EXPECT_EQ(pages, reference.size() / frameBytes) << c.file << ": pages against ffmpeg's frames";
    const bool ham = first.info.bitsPerPixel == 24 && first.info.colorOrder == COLOR_ORDER_RGB;
    const std::string pattern = ilbmtest::tempPath(std::string(c.file) + "-%03d.png");
    const std::string stem = pattern.substr(0, pattern.size() - std::string("%03d.png").size());
    const ToolRun run = runTool({"convert", path, pattern, "--all-pages"});
    ASSERT_EQ(run.status, 0) << c.file << ": " << run.err;
    for (std::size_t k = 1; k <= pages && k * frameBytes <= reference.size(); ++k) {
        char number[16];
        std::snprintf(number, sizeof number, "%03zu.png", k);
        const Rgba16 ours = decodeRgba16(stem + number);
        ASSERT_TRUE(ours.error.empty()) << ours.error;
        const auto masked = kTransparentPixels.find(c.file);
        if (masked != kTransparentPixels.end()) {
            std::size_t transparent = 0;
            for (std::size_t i = 3; i < ours.samples.size(); i += 4) transparent += ours.samples[i] == 0;
            EXPECT_EQ(transparent, masked->second) << c.file << " frame " << k;
        }
        ASSERT_EQ(ours.samples.size(), frameBytes / 3 * 4) << c.file << " frame " << k;
        std::size_t differing = 0;
        for (std::size_t p = 0; p < frameBytes / 3; ++p) {
            for (std::size_t i = 0; i < 3; ++i) {
                const int mine = ours.samples[4 * p + i] >> 8;
                const int theirs = reference[(k - 1) * frameBytes + 3 * p + i];
                if (ham ? (mine >> 4) != (theirs >> 4) : mine != theirs) ++differing;
            }
        }
        EXPECT_EQ(differing, 0u) << c.file << " frame " << k << " against ffmpeg";
    }
}

void checkRead(const WildCase& c, const std::string& path) {
    const std::string png = ilbmtest::tempPath(std::string(c.file) + ".png");
    const ToolRun run = runTool({"convert", path, png});
    ASSERT_EQ(run.status, 0) << c.file << ": " << run.err;
    const auto info = ilbmtest::infoFor(path);
    ASSERT_EQ(info.result, FLT_SUCCESS) << c.file;
    const Rgba16 ours = decodeRgba16(png);
    ASSERT_TRUE(ours.error.empty()) << ours.error;
    EXPECT_EQ(ours.width, static_cast<std::uint32_t>(info.info.width)) << c.file;
    EXPECT_EQ(ours.height, static_cast<std::uint32_t>(info.info.height)) << c.file;
    std::size_t transparent = 0;
    for (std::size_t i = 3; i < ours.samples.size(); i += 4) transparent += ours.samples[i] == 0;
    const auto masked = kTransparentPixels.find(c.file);
    if (masked != kTransparentPixels.end()) {
        EXPECT_EQ(transparent, masked->second) << c.file;
    } else if (info.info.bitsPerPixel != 32 && info.info.bitsPerPixel != 64) {
        EXPECT_EQ(transparent, 0u) << c.file;
    }
    switch (c.oracle) {
        case Oracle::Ilbmtoppm:
        case Oracle::IlbmtoppmPlainly:
        case Oracle::IlbmtoppmPadded: {
            std::string input = c.oracle == Oracle::IlbmtoppmPlainly ? storedPlainly(path) : path;
            if (c.oracle == Oracle::IlbmtoppmPadded) {
                Bytes padded = ilbmtest::readFile(path);
                padded.push_back(0);
                input = ilbmtest::writeTemp(padded);
                const auto ownLoad = ilbmtest::loadFile(path);
                const auto paddedLoad = ilbmtest::loadFile(input);
                ASSERT_EQ(ownLoad.result, FLT_SUCCESS);
                ASSERT_EQ(paddedLoad.result, FLT_SUCCESS);
                ASSERT_EQ(ownLoad.bands.size(), paddedLoad.bands.size());
                for (std::size_t i = 0; i < ownLoad.bands.size(); ++i) {
                    EXPECT_EQ(ownLoad.bands[i].data, paddedLoad.bands[i].data) << c.file << " row " << i;
                }
            }
            const auto reference = ilbmtoppm(input, c.options);
            ASSERT_TRUE(reference.has_value()) << c.file << ": ilbmtoppm " << c.options << " refused " << input;
            const Png decoded = readPng(png);
            EXPECT_EQ(mismatches(decoded.pixels, *reference), 0u) << c.file << " against ilbmtoppm " << c.options;
            break;
        }
        default:
            break;
    }
    const std::string expectedPath = wildDir() + "/" + std::filesystem::path(c.file).stem().string() + ".expected.png";
    if (c.oracle == Oracle::ExpectedPng || std::filesystem::exists(expectedPath)) {
        const Rgba16 expected = decodeRgba16(expectedPath);
        ASSERT_TRUE(expected.error.empty()) << expected.error;
        EXPECT_EQ(differingPixels(ours, expected), 0u) << c.file << " against " << expectedPath;
    }
}

TEST_F(WildFiles, EveryFileGivesWhatTheTableSays) {
    if (!std::filesystem::is_directory(wildDir())) GTEST_SKIP() << "no files from the wild at " << wildDir();
    ASSERT_EQ(std::system("command -v ilbmtoppm >/dev/null 2>&1"), 0) << "netpbm's ilbmtoppm is needed";
    ASSERT_EQ(std::system("command -v ffmpeg >/dev/null 2>&1"), 0) << "ffmpeg is needed (scripts/setup.sh)";
    std::map<std::string, const WildCase*> table;
    for (const WildCase& c : kCases) table[c.file] = &c;
    int seen = 0;
    for (const auto& entry : std::filesystem::directory_iterator(wildDir())) {
        const std::string name = entry.path().filename().string();
        if (name == "README.md" || name.ends_with(".expected.png")) continue;
        const auto found = table.find(name);
        ASSERT_NE(found, table.end()) << name << " is not in the table: add what must happen to it";
        const WildCase& c = *found->second;
        const std::string path = entry.path().string();
        ++seen;
        SCOPED_TRACE(name);
        EXPECT_EQ(ilbmtest::infoFor(path).result, c.infoCode);
        EXPECT_EQ(ilbmtest::loadFile(path).result, c.loadCode);
        if (c.oracle == Oracle::FfmpegFrames) {
            checkFrames(c, path);
            continue;
        }
        if (c.oracle != Oracle::Refused) {
            checkRead(c, path);
            continue;
        }
        const std::string png = ilbmtest::tempPath(name + ".png");
        const ToolRun run = runTool({"convert", path, png});
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_TRUE(run.oneErrorLine()) << run.err;
        EXPECT_TRUE(std::regex_search(run.err, std::regex(c.says))) << run.err;
        EXPECT_FALSE(std::filesystem::exists(png)) << "a refused conversion leaves no output";
    }
    EXPECT_EQ(seen, static_cast<int>(std::size(kCases))) << "a file of the table is missing from " << wildDir();
}

}  // namespace

namespace {

// An animation cut short: the first 20,000 of ab3_test1.anim's 29,370
// bytes hold 36 whole frames and part of a 37th. ffmpeg gives 37 frames,
// the last one partial; the whole ones are pages equal to ffmpeg's, the
// cut one a page refused in words.
TEST_F(WildFiles, AnAnimationCutShortGivesItsWholeFramesAndRefusesTheCutOne) {
    const std::string whole = wildDir() + "/ab3_test1.anim";
    if (!std::filesystem::exists(whole)) GTEST_SKIP() << "no " << whole;
    Bytes bytes = ilbmtest::readFile(whole);
    ASSERT_GT(bytes.size(), 20000u);
    bytes.resize(20000);
    const std::string path = ilbmtest::writeTemp(bytes, "cut.anim");
    const auto info = ilbmtest::infoFor(path);
    ASSERT_EQ(info.result, FLT_SUCCESS);
    EXPECT_EQ(info.info.pageCount, 37);
    const auto frameBytes = static_cast<std::size_t>(info.info.width) * info.info.height * 3;
    const Bytes reference = ffmpegFrames(path);
    ASSERT_EQ(reference.size(), 37 * frameBytes);
    const std::string pattern = ilbmtest::tempPath("cut-%02d.png");
    const std::string stem = pattern.substr(0, pattern.size() - std::string("%02d.png").size());
    const ToolRun run = runTool({"convert", path, pattern, "--all-pages"});
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(run.oneErrorLine()) << run.err;
    EXPECT_NE(run.err.find("cut.anim: frame 37 is cut short: the file ends inside it"), std::string::npos) << run.err;
    for (std::size_t k = 1; k <= 36; ++k) {
        char number[16];
        std::snprintf(number, sizeof number, "%02zu.png", k);
        const Rgba16 ours = decodeRgba16(stem + number);
        ASSERT_TRUE(ours.error.empty()) << ours.error;
        ASSERT_EQ(ours.samples.size(), frameBytes / 3 * 4);
        std::size_t differing = 0;
        for (std::size_t p = 0; p < frameBytes / 3; ++p)
            for (std::size_t i = 0; i < 3; ++i)
                if ((ours.samples[4 * p + i] >> 8) != reference[(k - 1) * frameBytes + 3 * p + i]) ++differing;
        EXPECT_EQ(differing, 0u) << "frame " << k << " against ffmpeg";
    }
    EXPECT_FALSE(std::filesystem::exists(stem + "37.png"));
}

// The 16x4 SHAM file's own source checks its first column: red, green,
// blue and yellow, row by row; its colour map alone shows none of them.
TEST_F(WildFiles, ShamGivesEachRowItsOwnColours) {
    const std::string path = wildDir() + "/dpjs_sham_16x4.ilbm";
    if (!std::filesystem::exists(path)) GTEST_SKIP() << "no " << path;
    const ilbmtest::LoadResult load = ilbmtest::loadFile(path);
    ASSERT_EQ(load.result, FLT_SUCCESS);
    ASSERT_EQ(load.bands.size(), 4u);
    const Rgb expected[4] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 0}};
    for (std::size_t y = 0; y < 4; ++y) {
        const auto row = ilbmtest::rowToRgb(load, y, 16, 24);
        EXPECT_EQ(row[0].r, expected[y].r) << "row " << y;
        EXPECT_EQ(row[0].g, expected[y].g) << "row " << y;
        EXPECT_EQ(row[0].b, expected[y].b) << "row " << y;
    }
}

}  // namespace

namespace {

// The Atari file's own source checks two colours of its palette.
TEST_F(WildFiles, VerticalRunLengthFileHasItsSourcesPalette) {
    const std::string path = wildDir() + "/zig_sample_4bit_atari_vdat.iff";
    if (!std::filesystem::exists(path)) GTEST_SKIP() << "no " << path;
    const ilbmtest::LoadResult load = ilbmtest::loadFile(path);
    ASSERT_EQ(load.result, FLT_SUCCESS);
    ASSERT_EQ(load.paletteSize, 16);
    EXPECT_EQ(load.palette[4].red, 255);
    EXPECT_EQ(load.palette[4].green, 146);
    EXPECT_EQ(load.palette[4].blue, 0);
    EXPECT_EQ(load.palette[6].red, 183);
    EXPECT_EQ(load.palette[6].green, 183);
}

}  // namespace
