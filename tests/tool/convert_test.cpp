// ILBM to PNG, PAM and PPM through the built binary: real files against
// netpbm's independent reader, every page kind, every output form.
#include <gtest/gtest.h>
#include <spng.h>

#include <filesystem>

#include "tests/support/deep_builder.h"
#include "tests/support/host_calls.h"
#include "tests/support/save_checks.h"
#include "tests/tool/tool_runner.h"

using namespace tooltest;
using ilbmtest::Image;

namespace {

// What the module itself decodes, as RGB pixels.
std::vector<Rgb> modulePixels(const std::string& path, std::uint32_t page = 1) {
    const auto info = ilbmtest::infoFor(path, page);
    const auto load = ilbmtest::loadFile(path, page);
    std::vector<Rgb> pixels;
    for (std::int32_t y = 0; y < info.info.height; ++y) {
        const auto row = ilbmtest::rowToRgb(load, static_cast<std::size_t>(y), info.info.width, info.info.bitsPerPixel);
        pixels.insert(pixels.end(), row.begin(), row.end());
    }
    return pixels;
}

Image withPixels(Image image, std::uint32_t seed) {
    const std::uint32_t planes = image.planes;
    for (std::size_t i = 0; i < image.pixels.size(); ++i) {
        const std::uint32_t v = (static_cast<std::uint32_t>(i) * 2654435761u + seed) >> 7;
        image.pixels[i] = planes == 24 ? (v & 0xFFFFFF) : (v & ((1u << planes) - 1));
    }
    return image;
}

std::vector<Rgb> colours(std::size_t count, std::uint32_t seed) {
    std::vector<Rgb> out;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t v = static_cast<std::uint32_t>(i) * 40503u + seed * 977u;
        out.push_back({static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v >> 3)});
    }
    return out;
}

// Three distinct pages in one multi-page file.
std::string threePageFile(std::vector<Image>& pages) {
    pages.clear();
    std::vector<Bytes> members;
    for (std::uint32_t p = 0; p < 3; ++p) {
        Image image = withPixels(ilbmtest::image(20 + p, 7, 2 + p), p + 1);
        image.colors = colours(std::size_t{1} << image.planes, p);
        image.compression = static_cast<std::uint8_t>(p % 2);
        members.push_back(image.file());
        pages.push_back(image);
    }
    return ilbmtest::writeTemp(ilbmtest::cat(members), "pages.iff");
}

}  // namespace

TEST(ToolConvert, EveryCorpusFileConvertsToPngWithTheIndependentReadersPixels) {
    const auto files = corpusFiles();
    if (files.empty()) GTEST_SKIP() << "no corpus at " << corpusDir();
    int compared = 0;
    for (const std::string& path : files) {
        const std::string png = ilbmtest::tempPath(std::filesystem::path(path).filename().string() + ".png");
        const ToolRun run = runTool({"convert", path, png});
        ASSERT_EQ(run.status, 0) << path << ": " << run.err;
        const Png decoded = readPng(png);
        ASSERT_TRUE(decoded.ok) << path << ": " << decoded.error;
        const auto info = ilbmtest::infoFor(path);
        EXPECT_EQ(decoded.colourType,
                  info.info.bitsPerPixel == 24 ? SPNG_COLOR_TYPE_TRUECOLOR : SPNG_COLOR_TYPE_INDEXED)
            << path;
        const ilbmtest::Ppm reference = ilbmtest::decodeWithIlbmtoppm(path);
        ASSERT_EQ(reference.width, static_cast<std::int32_t>(decoded.width)) << path;
        ASSERT_EQ(reference.height, static_cast<std::int32_t>(decoded.height)) << path;
        EXPECT_EQ(mismatches(decoded.pixels, reference.pixels), 0u) << path;
        ++compared;
    }
    EXPECT_GE(compared, 10);
}

struct PageKind {
    const char* name;
    std::uint32_t planes;
    bool colourMap;
    std::uint32_t mode;  // CAMG, 0 = none
    int colourType, bitDepth;
};

void PrintTo(const PageKind& k, std::ostream* os) { *os << k.name; }

class ToolPageKinds : public ::testing::TestWithParam<PageKind> {};

TEST_P(ToolPageKinds, BecomeThePngKindOfTheirPixels) {
    const PageKind& kind = GetParam();
    Image image = withPixels(ilbmtest::image(37, 5, kind.planes), kind.planes);
    if (kind.colourMap) image.colors = colours(kind.planes == 6 ? 16 : std::size_t{1} << kind.planes, 3);
    if (kind.mode != 0) image.mode = kind.mode;
    image.compression = 1;
    const std::string ilbm = ilbmtest::writeTemp(image.file(), std::string(kind.name) + ".iff");
    const std::string png = ilbmtest::tempPath(std::string(kind.name) + ".png");
    const ToolRun run = runTool({"convert", ilbm, png});
    ASSERT_EQ(run.status, 0) << run.err;
    const Png decoded = readPng(png);
    ASSERT_TRUE(decoded.ok) << decoded.error;
    EXPECT_EQ(decoded.colourType, kind.colourType);
    EXPECT_EQ(decoded.bitDepth, kind.bitDepth);
    EXPECT_EQ(decoded.width, 37u);
    EXPECT_EQ(mismatches(decoded.pixels, modulePixels(ilbm)), 0u);
    if (kind.colourType == SPNG_COLOR_TYPE_INDEXED) {
        // The indices are the page's own: palette entries in file order.
        ASSERT_EQ(decoded.indices.size(), image.pixels.size());
        for (std::size_t i = 0; i < image.pixels.size(); ++i) ASSERT_EQ(decoded.indices[i], image.pixels[i]) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, ToolPageKinds,
    ::testing::Values(PageKind{"map1", 1, true, 0, SPNG_COLOR_TYPE_INDEXED, 1},
                      PageKind{"map2", 2, true, 0, SPNG_COLOR_TYPE_INDEXED, 2},
                      PageKind{"map3", 3, true, 0, SPNG_COLOR_TYPE_INDEXED, 4},
                      PageKind{"map4", 4, true, 0, SPNG_COLOR_TYPE_INDEXED, 4},
                      PageKind{"map5", 5, true, 0, SPNG_COLOR_TYPE_INDEXED, 8},
                      PageKind{"map8", 8, true, 0, SPNG_COLOR_TYPE_INDEXED, 8},
                      PageKind{"grey8", 8, false, 0, SPNG_COLOR_TYPE_GRAYSCALE, 8},
                      PageKind{"grey5", 5, false, 0, SPNG_COLOR_TYPE_GRAYSCALE, 8},
                      PageKind{"deep24", 24, false, 0, SPNG_COLOR_TYPE_TRUECOLOR, 8},
                      PageKind{"ham6", 6, true, 0x800, SPNG_COLOR_TYPE_TRUECOLOR, 8}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ToolConvert, NetpbmOutputsAndStandardOutputCarryTheSamePixels) {
    std::vector<Image> pages;
    const std::string ilbm = threePageFile(pages);
    const std::vector<Rgb> want = modulePixels(ilbm, 2);

    const std::string ppm = ilbmtest::tempPath("page.ppm");
    ASSERT_EQ(runTool({"convert", ilbm, ppm, "--page", "2"}).status, 0);
    EXPECT_NE(mismatches(modulePixels(ilbm, 1), want), 0u) << "pages that differ, so --page shows";

    const std::string pam = ilbmtest::tempPath("page.pam");
    ASSERT_EQ(runTool({"convert", ilbm, pam, "--page=2"}).status, 0);
    const ToolRun png = runTool({"convert", ilbm, "-", "--page", "2"});
    ASSERT_EQ(png.status, 0) << png.err;
    const Png fromStdout = decodePngBytes(Bytes(png.out.begin(), png.out.end()));
    ASSERT_TRUE(fromStdout.ok) << fromStdout.error;
    EXPECT_EQ(mismatches(fromStdout.pixels, want), 0u);
    for (const std::string& file : {ppm, pam}) {
        const std::string back = ilbmtest::tempPath("back.png");
        ASSERT_EQ(std::system(("pamtopnm '" + file + "' | pnmtopng > '" + back + "' 2>/dev/null").c_str()), 0);
        const Png decoded = readPng(back);
        ASSERT_TRUE(decoded.ok) << file;
        EXPECT_EQ(mismatches(decoded.pixels, want), 0u) << file;
    }
}

TEST(ToolConvert, AllPagesGoToNumberedFilesOrOneStream) {
    std::vector<Image> pages;
    const std::string ilbm = threePageFile(pages);
    const std::string folder = std::filesystem::path(ilbmtest::tempPath("x")).parent_path().string();
    const std::string stem = ilbmtest::tempPath("all");
    ASSERT_EQ(runTool({"convert", ilbm, stem + ".png", "--all-pages"}).status, 0);
    ASSERT_EQ(runTool({"convert", ilbm, stem + "-p%02d.png", "--all-pages"}).status, 0);
    for (std::uint32_t p = 1; p <= 3; ++p) {
        const std::vector<Rgb> want = modulePixels(ilbm, p);
        for (const std::string& name : {stem + "-" + std::to_string(p) + ".png", stem + "-p0" + std::to_string(p) + ".png"}) {
            const Png decoded = readPng(name);
            ASSERT_TRUE(decoded.ok) << name << ": " << decoded.error;
            EXPECT_EQ(decoded.width, 20 + p - 1) << name;
            EXPECT_EQ(mismatches(decoded.pixels, want), 0u) << name;
        }
    }
    // To standard output the pages follow each other as netpbm images.
    const ToolRun stream = runTool({"convert", ilbm, "-", "--all-pages", "--format", "ppm"});
    ASSERT_EQ(stream.status, 0) << stream.err;
    std::size_t headers = 0;
    for (std::size_t at = stream.out.find("P6\n"); at != std::string::npos; at = stream.out.find("P6\n", at + 1))
        ++headers;
    EXPECT_EQ(headers, 3u);
    std::size_t expectedBytes = 0;
    for (std::uint32_t p = 0; p < 3; ++p)
        expectedBytes += std::string("P6\n" + std::to_string(20 + p) + " 7\n255\n").size() + (20 + p) * 7 * 3;
    EXPECT_EQ(stream.out.size(), expectedBytes);
}

// The pixels of one netpbm image (P6, or P7 RGB) at `at` of `bytes`;
// `at` moves past it. Empty when the header is not the one expected.
std::vector<Rgb> netpbmPixels(const std::string& bytes, std::size_t& at, std::uint32_t width, std::uint32_t height,
                              bool pam) {
    const std::string w = std::to_string(width), h = std::to_string(height);
    const std::string header = pam ? "P7\nWIDTH " + w + "\nHEIGHT " + h + "\nDEPTH 3\nMAXVAL 255\nTUPLTYPE RGB\nENDHDR\n"
                                   : "P6\n" + w + " " + h + "\n255\n";
    const std::size_t count = static_cast<std::size_t>(width) * height;
    if (bytes.compare(at, header.size(), header) != 0 || bytes.size() < at + header.size() + 3 * count) return {};
    at += header.size();
    std::vector<Rgb> pixels(count);
    for (Rgb& p : pixels) {
        p = {static_cast<std::uint8_t>(bytes[at]), static_cast<std::uint8_t>(bytes[at + 1]),
             static_cast<std::uint8_t>(bytes[at + 2])};
        at += 3;
    }
    return pixels;
}

std::string fileText(const std::string& path) {
    const Bytes bytes = ilbmtest::readFile(path);
    return std::string(bytes.begin(), bytes.end());
}

// The netpbm rows are made from the host rows a word at a time where the
// row allows it, byte by byte at its ends: narrow and odd widths of every
// row form, against what the module itself decodes.
TEST(ToolConvert, PpmRowsOfEveryWidthCarryTheModulesPixels) {
    struct Kind {
        const char* name;
        std::uint32_t planes;
        bool colourMap;
        std::uint32_t mode;
    };
    const Kind kinds[] = {{"deep24", 24, false, 0}, {"ham8", 8, true, 0x800}, {"map8", 8, true, 0},
                          {"map5", 5, true, 0}, {"grey4", 4, false, 0}};
    std::vector<std::uint32_t> widths;
    for (std::uint32_t w = 1; w <= 34; ++w) widths.push_back(w);
    for (std::uint32_t w : {61u, 62u, 63u, 64u, 65u, 66u, 67u, 200u, 333u}) widths.push_back(w);
    for (const Kind& kind : kinds) {
        for (const std::uint32_t width : widths) {
            Image image = withPixels(ilbmtest::image(width, 3, kind.planes), width * 7 + kind.planes);
            if (kind.colourMap) image.colors = colours(kind.mode != 0 ? 64 : std::size_t{1} << kind.planes, width);
            if (kind.mode != 0) image.mode = kind.mode;
            image.compression = 1;
            const std::string ilbm = ilbmtest::writeTemp(image.file(), "rows.iff");
            const std::string out = ilbmtest::tempPath("rows.ppm");
            const ToolRun run = runTool({"convert", ilbm, out});
            ASSERT_EQ(run.status, 0) << run.err;
            const std::string text = fileText(out);
            std::size_t at = 0;
            EXPECT_EQ(mismatches(netpbmPixels(text, at, width, 3, false), modulePixels(ilbm)), 0u)
                << kind.name << ", width " << width;
            EXPECT_EQ(at, text.size()) << kind.name << ", width " << width;
        }
    }
}

// Outputs of several MiB go out in many writes, each but the last ending
// on a page boundary of the file, the rest carried over: every byte must
// arrive once and in order, in files and in a stream of pages.
TEST(ToolConvert, MultiMegabyteNetpbmOutputsArriveWhole) {
    struct Big {
        const char* name;
        std::uint32_t width, height, planes;
        bool colourMap;
        std::uint32_t mode;
    };
    const Big kinds[] = {{"deep24", 1021, 700, 24, false, 0},
                         {"ham8", 997, 611, 8, true, 0x800},
                         {"map8", 1000, 901, 8, true, 0}};
    std::vector<Bytes> members;
    std::vector<std::vector<Rgb>> wants;
    for (const Big& kind : kinds) {
        Image image = withPixels(ilbmtest::image(kind.width, kind.height, kind.planes), kind.planes + 5);
        if (kind.colourMap) image.colors = colours(kind.mode != 0 ? 64 : 256, 9);
        if (kind.mode != 0) image.mode = kind.mode;
        image.compression = 1;
        members.push_back(image.file());
        const std::string ilbm = ilbmtest::writeTemp(members.back(), std::string("big-") + kind.name + ".iff");
        wants.push_back(modulePixels(ilbm));
        for (const bool pam : {false, true}) {
            const std::string out = ilbmtest::tempPath(std::string("big-") + kind.name + (pam ? ".pam" : ".ppm"));
            const ToolRun run = runTool({"convert", ilbm, out});
            ASSERT_EQ(run.status, 0) << run.err;
            const std::string text = fileText(out);
            std::size_t at = 0;
            EXPECT_EQ(mismatches(netpbmPixels(text, at, kind.width, kind.height, pam), wants.back()), 0u) << out;
            EXPECT_EQ(at, text.size()) << out;
        }
    }
    // All three as the pages of one file, one after the other on standard
    // output: the pages' boundaries fall anywhere in the writes.
    const std::string pages = ilbmtest::writeTemp(ilbmtest::cat(members), "big-pages.iff");
    const ToolRun stream = runTool({"convert", pages, "-", "--all-pages", "--format", "ppm"});
    ASSERT_EQ(stream.status, 0) << stream.err;
    std::size_t at = 0;
    for (std::size_t k = 0; k < 3; ++k) {
        EXPECT_EQ(mismatches(netpbmPixels(stream.out, at, kinds[k].width, kinds[k].height, false), wants[k]), 0u)
            << kinds[k].name;
    }
    EXPECT_EQ(at, stream.out.size());
}

TEST(ToolInfo, ReportsEveryPageAsTextAndJson) {
    std::vector<Image> pages;
    const std::string ilbm = threePageFile(pages);
    const ToolRun text = runTool({"info", ilbm});
    ASSERT_EQ(text.status, 0) << text.err;
    for (const char* want : {"1 of 3", "2 of 3", "3 of 3", "20 x 7", "22 x 7", "CAT", "No Compression", "Run Length"})
        EXPECT_NE(text.out.find(want), std::string::npos) << want << " in\n" << text.out;

    const std::string notIlbm = ilbmtest::writeTemp(Bytes(24, 'x'), "hello.txt");
    const ToolRun json = runTool({"info", "--json", ilbm, notIlbm});
    EXPECT_EQ(json.status, 1) << "one file could not be described";
    for (const char* want : {"\"pageCount\": 3", "\"page\": 3", "\"width\": 21", "\"bitsPerPixel\": 4",
                             "\"colorOrder\": \"RGB\"", "\"compression\": \"Run Length\"", "\"error\": "})
        EXPECT_NE(json.out.find(want), std::string::npos) << want << " in\n" << json.out;
    EXPECT_TRUE(json.oneErrorLine()) << json.err;
    EXPECT_NE(json.err.find("is not an IFF file"), std::string::npos) << json.err;
}

namespace {

// An image without pixels reads (the module gives its size), but no output
// format holds it: netpbm's readers refuse a width or height of 0 as PNG
// does. Each conversion fails in one line and leaves no file.
TEST(ToolConvert, AnImageWithoutPixelsIsWrittenToNoFormat) {
    ilbmtest::Image narrow;
    narrow.width = 0;
    narrow.height = 2;
    narrow.planes = 1;
    ilbmtest::DeepImage empty;
    empty.elements = {{1, 8}, {2, 8}, {3, 8}};
    const struct {
        const char* what;
        Bytes file;
        const char* size;
    } inputs[] = {{"ILBM 0 x 2", narrow.file(), "0 x 2"}, {"DEEP 0 x 0", empty.file(), "0 x 0"}};
    for (const auto& input : inputs) {
        const std::string path = ilbmtest::writeTemp(input.file, "no-pixels.iff");
        for (const char* extension : {".ppm", ".pam", ".png"}) {
            SCOPED_TRACE(std::string(input.what) + " to " + extension);
            const std::string out = ilbmtest::tempPath(std::string("no-pixels") + extension);
            std::remove(out.c_str());
            const ToolRun run = runTool({"convert", path, out});
            EXPECT_EQ(run.status, 1) << run.err;
            EXPECT_TRUE(run.oneErrorLine()) << run.err;
            EXPECT_NE(run.err.find(std::string("cannot hold an image of ") + input.size + " pixels"), std::string::npos)
                << run.err;
            EXPECT_FALSE(std::filesystem::exists(out));
        }
    }
}

}  // namespace
