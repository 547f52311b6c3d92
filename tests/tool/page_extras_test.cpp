// What ilbmtool keeps of a page beyond its pixels: transparency in every
// output format, the pixel aspect (info, PNG pHYs), the texts (info --json,
// PNG tEXt) and the colour cycling (info --json, convert --cycle).
#include <gtest/gtest.h>
#include <spng.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <regex>

#include "tests/support/ilbm_builder.h"
#include "tests/tool/tool_runner.h"

using namespace tooltest;
using ilbmtest::Image;

namespace {

// A PNG as 8-bit RGBA, with the chunks beside its pixels.
struct PngFile {
    std::string error;
    std::uint32_t width = 0, height = 0;
    int colourType = -1;
    std::vector<std::uint8_t> rgba;
    std::vector<std::uint8_t> paletteAlpha;  // tRNS of a palette PNG
    bool hasPhys = false;
    std::uint32_t physX = 0, physY = 0;
    std::map<std::string, std::string> texts;
};

PngFile readPngFile(const std::string& path) {
    PngFile png;
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "rb"), std::fclose);
    if (!file) {
        png.error = "no file " + path;
        return png;
    }
    std::unique_ptr<spng_ctx, void (*)(spng_ctx*)> ctx(spng_ctx_new(0), spng_ctx_free);
    spng_ihdr ihdr{};
    std::size_t size = 0;
    int ret = spng_set_png_file(ctx.get(), file.get());
    if (ret == 0) ret = spng_get_ihdr(ctx.get(), &ihdr);
    if (ret == 0) ret = spng_decoded_image_size(ctx.get(), SPNG_FMT_RGBA8, &size);
    if (ret == 0) {
        png.rgba.resize(size);
        ret = spng_decode_image(ctx.get(), png.rgba.data(), size, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS);
    }
    if (ret != 0) {
        png.error = path + ": " + spng_strerror(ret);
        return png;
    }
    png.width = ihdr.width;
    png.height = ihdr.height;
    png.colourType = ihdr.color_type;
    spng_trns trns{};
    if (spng_get_trns(ctx.get(), &trns) == 0)
        png.paletteAlpha.assign(trns.type3_alpha, trns.type3_alpha + trns.n_type3_entries);
    spng_phys phys{};
    if (spng_get_phys(ctx.get(), &phys) == 0) {
        png.hasPhys = true;
        png.physX = phys.ppu_x;
        png.physY = phys.ppu_y;
    }
    std::uint32_t count = 0;
    if (spng_get_text(ctx.get(), nullptr, &count) == 0 && count > 0) {
        std::vector<spng_text> texts(count);
        spng_get_text(ctx.get(), texts.data(), &count);
        for (const spng_text& t : texts) png.texts[t.keyword] = std::string(t.text, t.length);
    }
    return png;
}

std::size_t transparentPixels(const PngFile& png) {
    std::size_t count = 0;
    for (std::size_t i = 3; i < png.rgba.size(); i += 4) count += png.rgba[i] == 0;
    return count;
}

// A PAM's header fields and its samples.
struct Pam {
    std::map<std::string, std::string> fields;
    Bytes samples;
};

Pam readPam(const std::string& path) {
    const Bytes bytes = ilbmtest::readFile(path);
    Pam pam;
    std::size_t at = 0;
    for (;;) {
        const auto end = static_cast<std::size_t>(std::find(bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.end(), '\n') - bytes.begin());
        if (end >= bytes.size()) return pam;
        const std::string line(bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.begin() + static_cast<std::ptrdiff_t>(end));
        at = end + 1;
        if (line == "ENDHDR") break;
        const auto space = line.find(' ');
        if (space != std::string::npos) pam.fields[line.substr(0, space)] = line.substr(space + 1);
    }
    pam.samples.assign(bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.end());
    return pam;
}

std::vector<Rgb> ramp(std::size_t count) {
    std::vector<Rgb> colours;
    for (std::size_t i = 0; i < count; ++i)
        colours.push_back({static_cast<std::uint8_t>(i * 30 + 5), static_cast<std::uint8_t>(200 - i * 10),
                           static_cast<std::uint8_t>(i * 7)});
    return colours;
}

// A 4-plane picture whose pixels run through every value; masking 2 with
// colour `transparent`, or masking 1 with a mask plane clear on every third
// pixel.
Bytes maskedPicture(std::uint8_t masking, std::uint16_t transparent, std::size_t colours = 16) {
    const std::uint32_t width = 24, height = 3;
    Bytes body;
    for (std::uint32_t y = 0; y < height; ++y) {
        std::vector<std::uint32_t> values(width);
        for (std::uint32_t x = 0; x < width; ++x) values[x] = (x + y) % 16;
        Bytes row = ilbmtest::planarRow(values, 4);
        if (masking == 1) {
            Bytes mask(4, 0);
            for (std::uint32_t x = 0; x < width; ++x)
                if ((x + y) % 3 != 0) mask[x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
            ilbmtest::append(row, mask);
        }
        ilbmtest::append(body, row);
    }
    Bytes header = ilbmtest::bmhdData(width, height, 4, masking, 0);
    header[12] = static_cast<std::uint8_t>(transparent >> 8);
    header[13] = static_cast<std::uint8_t>(transparent);
    return ilbmtest::form("ILBM", {ilbmtest::chunk("BMHD", header), ilbmtest::cmap(ramp(colours)),
                                   ilbmtest::chunk("BODY", body)});
}

TEST(ToolPageExtras, TransparencyReachesEveryFormatThatHoldsIt) {
    // Masking 2: a palette PNG whose colour 5 is clear, a PAM with alpha.
    const std::string colourFile = ilbmtest::writeTemp(maskedPicture(2, 5), "colour.iff");
    const std::string png = ilbmtest::tempPath("colour.png");
    ASSERT_EQ(runTool({"convert", colourFile, png}).status, 0);
    const PngFile palette = readPngFile(png);
    ASSERT_TRUE(palette.error.empty()) << palette.error;
    EXPECT_EQ(palette.colourType, SPNG_COLOR_TYPE_INDEXED);
    ASSERT_EQ(palette.paletteAlpha.size(), 6u);
    EXPECT_EQ(palette.paletteAlpha[5], 0);
    EXPECT_EQ(palette.paletteAlpha[0], 255);
    // Values (x + y) % 16 over 24 x 3: 5 is met twice a row.
    EXPECT_EQ(transparentPixels(palette), 6u);

    const std::string pam = ilbmtest::tempPath("colour.pam");
    ASSERT_EQ(runTool({"convert", colourFile, pam}).status, 0);
    const Pam alphaPam = readPam(pam);
    EXPECT_EQ(alphaPam.fields.at("TUPLTYPE"), "RGB_ALPHA");
    ASSERT_EQ(alphaPam.samples.size(), 24u * 3 * 4);
    for (std::size_t p = 0; p < 24 * 3; ++p) {
        const std::size_t x = p % 24, y = p / 24;
        const bool clear = (x + y) % 16 == 5;
        EXPECT_EQ(alphaPam.samples[4 * p + 3], clear ? 0 : 255) << x << "," << y;
        EXPECT_EQ(alphaPam.samples[4 * p], ramp(16)[(x + y) % 16].r) << x << "," << y;
    }
    // PPM holds no alpha: the colours as they were.
    const std::string ppm = ilbmtest::tempPath("colour.ppm");
    ASSERT_EQ(runTool({"convert", colourFile, ppm}).status, 0);
    const Bytes ppmBytes = ilbmtest::readFile(ppm);
    EXPECT_EQ(ppmBytes.size(), std::string("P6\n24 3\n255\n").size() + 24u * 3 * 3);

    // Masking 1: RGBA, clear where the mask plane is.
    const std::string maskFile = ilbmtest::writeTemp(maskedPicture(1, 0), "mask.iff");
    const std::string maskPng = ilbmtest::tempPath("mask.png");
    ASSERT_EQ(runTool({"convert", maskFile, maskPng}).status, 0);
    const PngFile rgba = readPngFile(maskPng);
    ASSERT_TRUE(rgba.error.empty()) << rgba.error;
    EXPECT_EQ(rgba.colourType, SPNG_COLOR_TYPE_TRUECOLOR_ALPHA);
    for (std::size_t p = 0; p < 24 * 3; ++p) {
        const std::size_t x = p % 24, y = p / 24;
        EXPECT_EQ(rgba.rgba[4 * p + 3], (x + y) % 3 == 0 ? 0 : 255) << x << "," << y;
        EXPECT_EQ(rgba.rgba[4 * p + 1], ramp(16)[(x + y) % 16].g) << x << "," << y;
    }
}

// A transparent colour the map does not have: an opaque picture, and a
// note saying why.
TEST(ToolPageExtras, TransparentColourBeyondTheMapIsANote) {
    const std::string file = ilbmtest::writeTemp(maskedPicture(2, 12, 8), "short.iff");
    const std::string png = ilbmtest::tempPath("short.png");
    const ToolRun run = runTool({"convert", file, png});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(std::regex_search(run.err, std::regex("transparent colour 12 is not one of the page's 8 colours")))
        << run.err;
    const PngFile out = readPngFile(png);
    ASSERT_TRUE(out.error.empty()) << out.error;
    EXPECT_TRUE(out.paletteAlpha.empty());
    EXPECT_EQ(transparentPixels(out), 0u);
}

std::string wild(const std::string& name) { return corpusDir() + "/wild/" + name; }

TEST(ToolPageExtras, PixelAspectInInfoAndPhys) {
    Image picture = ilbmtest::image(8, 2, 1);
    Bytes file = picture.file();
    file[34] = 20;  // 20:11, an interlaced high-resolution pixel
    file[35] = 11;
    const std::string wide = ilbmtest::writeTemp(file, "wide.iff");
    file[34] = file[35] = 44;
    const std::string square = ilbmtest::writeTemp(file, "square.iff");

    const ToolRun table = runTool({"info", wide});
    ASSERT_EQ(table.status, 0) << table.err;
    EXPECT_TRUE(std::regex_search(table.out, std::regex("ASPECT")));
    EXPECT_TRUE(std::regex_search(table.out, std::regex(" 20:11\\n")));
    const ToolRun json = runTool({"info", "--json", wide, square});
    EXPECT_TRUE(std::regex_search(json.out, std::regex("\"pixelAspect\": \"20:11\"")));
    EXPECT_TRUE(std::regex_search(json.out, std::regex("\"pixelAspect\": \"44:44\"")));

    const std::string widePng = ilbmtest::tempPath("wide.png"), squarePng = ilbmtest::tempPath("square.png");
    ASSERT_EQ(runTool({"convert", wide, widePng}).status, 0);
    ASSERT_EQ(runTool({"convert", square, squarePng}).status, 0);
    const PngFile w = readPngFile(widePng);
    ASSERT_TRUE(w.hasPhys);
    // Pixels per unit: a pixel 20 wide and 11 high puts 11 across for 20 down.
    EXPECT_EQ(w.physX, 11u);
    EXPECT_EQ(w.physY, 20u);
    EXPECT_FALSE(readPngFile(squarePng).hasPhys);
}

TEST(ToolPageExtras, TextsOfRealFilesInInfoAndPng) {
    const std::string hope = wild("aqb_hope_ehb.iff"), meta = wild("kde_meta_rgba32.iff");
    if (!std::filesystem::exists(hope) || !std::filesystem::exists(meta)) GTEST_SKIP() << "no files from the wild";
    const ToolRun run = runTool({"info", "--json", hope, meta});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(std::regex_search(
        run.out, std::regex("\"texts\": \\{\"ANNO\": \"\\$VER: Written by ASDG's Art Department Professional")))
        << run.out;
    EXPECT_TRUE(std::regex_search(run.out, std::regex("\"dpi\": \\[72, 72\\]"))) << run.out;
    EXPECT_TRUE(std::regex_search(run.out, std::regex("\"AUTH\": \"KDE Project\""))) << run.out;
    EXPECT_TRUE(std::regex_search(run.out, std::regex("\"\\(c\\) \": \"@2025 KDE Project\""))) << run.out;
    EXPECT_TRUE(std::regex_search(run.out, std::regex("\"NAME\": \"Test Card\""))) << run.out;

    const std::string png = ilbmtest::tempPath("meta.png");
    ASSERT_EQ(runTool({"convert", meta, png}).status, 0);
    const PngFile out = readPngFile(png);
    ASSERT_TRUE(out.error.empty()) << out.error;
    EXPECT_EQ(out.texts.at("Author"), "KDE Project");
    EXPECT_EQ(out.texts.at("Copyright"), "@2025 KDE Project");
    EXPECT_EQ(out.texts.at("Title"), "Test Card");
    EXPECT_EQ(out.texts.at("Comment"), "TV broadcast test image.");
}

// ---- Colour cycling ----

std::string frameName(const std::string& stem, int frame) {
    char name[32];
    std::snprintf(name, sizeof name, "-%02d.png", frame);
    return stem + name;
}

// One row of 8 pixels, values 0 to 7, the given cycling chunks.
std::string cyclingPicture(const std::vector<Bytes>& ranges, const std::string& name) {
    Image picture = ilbmtest::image(8, 1, 3);
    picture.colors = ramp(8);
    picture.pixels = {0, 1, 2, 3, 4, 5, 6, 7};
    picture.extra = ranges;
    return ilbmtest::writeTemp(picture.file(), name);
}

Bytes crng(std::uint16_t rate, std::uint16_t flags, std::uint8_t low, std::uint8_t high) {
    Bytes d;
    ilbmtest::appendBe16(d, 0);
    ilbmtest::appendBe16(d, rate);
    ilbmtest::appendBe16(d, flags);
    d.push_back(low);
    d.push_back(high);
    return ilbmtest::chunk("CRNG", d);
}

// Each range turns its registers at its own rate and way; the colours
// outside it stay. Frame k of --fps F shows the map (k - 1) / F seconds on.
TEST(ToolPageExtras, CycleTurnsEachRangeAtItsRate) {
    Bytes ccrt;
    ilbmtest::appendBe16(ccrt, 0xFFFF);  // backwards
    ccrt.push_back(4);
    ccrt.push_back(6);
    ilbmtest::appendBe32(ccrt, 0);
    ilbmtest::appendBe32(ccrt, 500000);  // two steps a second
    ilbmtest::appendBe16(ccrt, 0);
    Bytes drng = {1, 3};  // cells 1 to 3: register 7, a colour of its own, register 0
    ilbmtest::appendBe16(drng, 16384 / 4);  // 15 steps a second
    ilbmtest::appendBe16(drng, 1);
    drng.push_back(1);
    drng.push_back(2);
    for (const std::uint8_t b : {2, 9, 8, 7}) drng.push_back(b);
    for (const std::uint8_t b : {1, 7, 3, 0}) drng.push_back(b);
    struct Case {
        const char* name;
        std::vector<Bytes> chunks;
        std::uint32_t fps;
        // Frame k's register of each pixel value: which colour of the map it shows.
        std::vector<std::vector<int>> shows;
        std::vector<Rgb> own;  // DRNG's own colours, by negative index -1, -2...
    };
    const std::vector<Case> cases = {
        {"CRNG 60 steps a second up 1 to 3", {crng(16384, 1, 1, 3)}, 60,
         {{0, 1, 2, 3, 4, 5, 6, 7}, {0, 3, 1, 2, 4, 5, 6, 7}, {0, 2, 3, 1, 4, 5, 6, 7}, {0, 1, 2, 3, 4, 5, 6, 7}}, {}},
        {"CRNG reverse, 30 at 60 frames", {crng(8192, 3, 5, 7)}, 60,
         {{0, 1, 2, 3, 4, 5, 6, 7}, {0, 1, 2, 3, 4, 5, 6, 7}, {0, 1, 2, 3, 4, 6, 7, 5}, {0, 1, 2, 3, 4, 6, 7, 5}}, {}},
        {"CRNG inactive", {crng(16384, 0, 0, 7)}, 60,
         {{0, 1, 2, 3, 4, 5, 6, 7}, {0, 1, 2, 3, 4, 5, 6, 7}}, {}},
        {"CCRT backwards, 2 steps a second", {ilbmtest::chunk("CCRT", ccrt)}, 2,
         {{0, 1, 2, 3, 4, 5, 6, 7}, {0, 1, 2, 3, 5, 6, 4, 7}, {0, 1, 2, 3, 6, 4, 5, 7}}, {}},
        // Cells 1 (register 7), 2 (its own colour), 3 (register 0) turn up:
        // register 0 shows cell 2's colour after one step, register 7 cell 3's.
        {"DRNG", {ilbmtest::chunk("DRNG", drng)}, 15,
         {{0, 1, 2, 3, 4, 5, 6, 7}, {-1, 1, 2, 3, 4, 5, 6, 0}, {7, 1, 2, 3, 4, 5, 6, -1}}, {{9, 8, 7}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string in = cyclingPicture(c.chunks, "cycle.iff");
        const std::string stem = ilbmtest::tempPath("cycle");
        const ToolRun run = runTool({"convert", in, stem + "-%02d.png", "--cycle", std::to_string(c.shows.size()),
                                     "--fps", std::to_string(c.fps)});
        ASSERT_EQ(run.status, 0) << run.err;
        for (std::size_t k = 0; k < c.shows.size(); ++k) {
            const PngFile frame = readPngFile(frameName(stem, static_cast<int>(k + 1)));
            ASSERT_TRUE(frame.error.empty()) << frame.error;
            for (std::size_t x = 0; x < 8; ++x) {
                const int reg = c.shows[k][x];
                const Rgb want = reg >= 0 ? ramp(8)[static_cast<std::size_t>(reg)] : c.own[static_cast<std::size_t>(-reg - 1)];
                EXPECT_EQ(frame.rgba[4 * x], want.r) << "frame " << k + 1 << " pixel " << x;
                EXPECT_EQ(frame.rgba[4 * x + 1], want.g) << "frame " << k + 1 << " pixel " << x;
                EXPECT_EQ(frame.rgba[4 * x + 2], want.b) << "frame " << k + 1 << " pixel " << x;
            }
        }
    }
}

TEST(ToolPageExtras, CycleOfRealFiles) {
    const std::string ball = wild("ab3_ball_raw_mask2.iff"), logo = wild("ab3_logo8.iff");
    if (!std::filesystem::exists(ball) || !std::filesystem::exists(logo)) GTEST_SKIP() << "no files from the wild";
    // The ball: two ranges that move (registers 2 to 7 and 3 to 7, ten
    // steps a second); its other ranges hold one register each.
    const std::string info = runTool({"info", "--json", ball}).out;
    EXPECT_TRUE(std::regex_search(info, std::regex("\"registers\": \\[2, 7\\], \"rate\": 2730"))) << info;
    EXPECT_TRUE(std::regex_search(info, std::regex("\"registers\": \\[3, 7\\], \"rate\": 2730"))) << info;

    const std::string still = ilbmtest::tempPath("ball.png");
    ASSERT_EQ(runTool({"convert", ball, still}).status, 0);
    const PngFile first = readPngFile(still);
    const std::string stem = ilbmtest::tempPath("ballcycle");
    ASSERT_EQ(runTool({"convert", ball, stem + "-%02d.png", "--cycle", "12", "--fps", "10"}).status, 0);
    std::size_t moved = 0;
    for (int k = 1; k <= 12; ++k) {
        const PngFile frame = readPngFile(frameName(stem, k));
        ASSERT_TRUE(frame.error.empty()) << frame.error;
        ASSERT_EQ(frame.rgba.size(), first.rgba.size());
        if (k == 1) {
            EXPECT_EQ(frame.rgba, first.rgba) << "the first frame is the still";
        }
        for (std::size_t i = 0; i < first.rgba.size(); i += 4) {
            const bool same = std::equal(&frame.rgba[i], &frame.rgba[i] + 4, &first.rgba[i]);
            moved += !same;
        }
        // Transparency stays where it was.
        EXPECT_EQ(transparentPixels(frame), 68u) << "frame " << k;
    }
    EXPECT_GT(moved, 0u) << "the active ranges move";

    // The logo's ranges are all inactive: nothing moves, and a note says so.
    const std::string logoStill = ilbmtest::tempPath("logo.png");
    ASSERT_EQ(runTool({"convert", logo, logoStill}).status, 0);
    const std::string logoStem = ilbmtest::tempPath("logocycle");
    const ToolRun run = runTool({"convert", logo, logoStem + "-%02d.png", "--cycle", "5"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(std::regex_search(run.err, std::regex("no colour cycling range of the page is active"))) << run.err;
    const PngFile logoFirst = readPngFile(logoStill);
    for (int k = 1; k <= 5; ++k) EXPECT_EQ(readPngFile(frameName(logoStem, k)).rgba, logoFirst.rgba) << "frame " << k;
}

TEST(ToolPageExtras, CycleRefusesWhatItCannotDo) {
    const std::string in = cyclingPicture({crng(16384, 1, 1, 3)}, "refuse.iff");
    const std::string out = ilbmtest::tempPath("refused-%d.png");
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"convert", in, out, "--cycle", "0"},
          std::vector<std::string>{"convert", in, out, "--cycle", "2", "--all-pages"},
          std::vector<std::string>{"convert", in, out, "--fps", "20"},
          std::vector<std::string>{"convert", in, ilbmtest::tempPath("x.iff"), "--cycle", "2"}}) {
        const ToolRun run = runTool(args);
        EXPECT_EQ(run.status, 2) << args.back() << ": " << run.err;
        EXPECT_TRUE(run.oneErrorLine()) << run.err;
    }
    Image rgb = ilbmtest::image(4, 1, 24);
    const ToolRun deep = runTool({"convert", ilbmtest::writeTemp(rgb.file(), "deep.iff"), out, "--cycle", "2"});
    EXPECT_EQ(deep.status, 1);
    EXPECT_TRUE(std::regex_search(deep.err, std::regex("colour-mapped page"))) << deep.err;
}

}  // namespace
