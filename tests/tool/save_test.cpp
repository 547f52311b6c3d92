// PNG, PAM and PPM to ILBM through the built binary and fltSave, and back:
// exact where the depth allows, quantised where it does not; pages added,
// placed and deleted in multi-page files.
#include <gtest/gtest.h>
#include <spng.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "tests/support/host_calls.h"
#include "tests/support/test_host.h"
#include "tests/tool/tool_runner.h"

using namespace tooltest;

namespace {

// Saves `input` as ILBM with the extra arguments, loads it back to PNG.
struct RoundTrip {
    ToolRun save;
    std::int32_t bitsPerPixel = 0;
    Png back;
};

RoundTrip roundTrip(const std::string& input, const std::vector<std::string>& extra = {}, std::uint32_t page = 1) {
    RoundTrip rt;
    const std::string ilbm = ilbmtest::tempPath("saved.iff");
    std::vector<std::string> args = {"convert", input, ilbm};
    args.insert(args.end(), extra.begin(), extra.end());
    rt.save = runTool(args);
    if (rt.save.status != 0) return rt;
    EXPECT_EQ(peerComplaints(ilbm), "") << input;
    rt.bitsPerPixel = ilbmtest::infoFor(ilbm, page).info.bitsPerPixel;
    const std::string png = ilbmtest::tempPath("back.png");
    if (runTool({"convert", ilbm, png}).status == 0) rt.back = readPng(png);
    return rt;
}

std::vector<Rgb> greyLevels(std::uint32_t width, std::uint32_t height) {
    std::vector<Rgb> pixels;
    for (std::uint32_t i = 0; i < width * height; ++i) {
        const auto v = static_cast<std::uint8_t>(i * 37 % 256);
        pixels.push_back({v, v, v});
    }
    return pixels;
}

std::vector<Rgb> fewColours(std::uint32_t width, std::uint32_t height, std::uint32_t count) {
    std::vector<Rgb> pixels;
    for (std::uint32_t i = 0; i < width * height; ++i) {
        const std::uint32_t c = (i * 7 + i / width) % count;
        pixels.push_back({static_cast<std::uint8_t>(c * 20), static_cast<std::uint8_t>(255 - c * 9),
                          static_cast<std::uint8_t>(c * c)});
    }
    return pixels;
}

// A palette PNG of `entries` colours whose pixels use every index.
struct PalettePng {
    std::string path;
    std::vector<Rgb> palette;
    std::vector<std::uint8_t> indices;
};
PalettePng palettePng(std::uint32_t width, std::uint32_t height, std::size_t entries, int bitDepth,
                      std::uint32_t seed) {
    PalettePng p;
    for (std::size_t i = 0; i < entries; ++i)
        p.palette.push_back({static_cast<std::uint8_t>(i * 11 + seed), static_cast<std::uint8_t>(i * 3 + 90),
                             static_cast<std::uint8_t>(255 - i - seed)});
    for (std::uint32_t i = 0; i < width * height; ++i)
        p.indices.push_back(static_cast<std::uint8_t>((i * 5 + seed) % entries));
    p.path = ilbmtest::tempPath("palette.png");
    writePng(p.path, width, height, PngKind::Indexed, {}, p.palette, p.indices, bitDepth);
    return p;
}

void writeNetpbm(const std::string& path, const std::string& header, const std::vector<Rgb>& pixels, bool grey) {
    Bytes bytes(header.begin(), header.end());
    for (const Rgb& p : pixels) {
        if (grey) {
            bytes.push_back(p.r);
        } else {
            bytes.insert(bytes.end(), {p.r, p.g, p.b});
        }
    }
    ilbmtest::writeBytes(path, bytes);
}

std::vector<Rgb> pageColours(const std::string& ilbm, std::uint32_t page) {
    const std::string png = ilbmtest::tempPath("page.png");
    const ToolRun run = runTool({"convert", ilbm, png, "--page", std::to_string(page)});
    if (run.status != 0) return {};
    return readPng(png).pixels;
}

}  // namespace

TEST(ToolSave, TrueColourAboveTwoHundredFiftySixColoursKeepsEveryPixelAt24Bits) {
    const std::vector<Rgb> pixels = manyColours(40, 30);
    const std::string png = ilbmtest::tempPath("many.png");
    writePng(png, 40, 30, PngKind::Rgb, pixels);
    const RoundTrip rt = roundTrip(png);
    ASSERT_EQ(rt.save.status, 0) << rt.save.err;
    EXPECT_EQ(rt.bitsPerPixel, 24) << "the default depth of an image of more than 256 colours";
    ASSERT_TRUE(rt.back.ok) << rt.back.error;
    EXPECT_EQ(rt.back.colourType, SPNG_COLOR_TYPE_TRUECOLOR);
    EXPECT_EQ(mismatches(rt.back.pixels, pixels), 0u);
}

TEST(ToolSave, PalettePngKeepsItsPaletteAndIndices) {
    struct Case {
        std::size_t entries;
        int bitDepth;
        std::int32_t depthWritten;
    };
    for (const Case c : {Case{2, 1, 1}, Case{5, 4, 3}, Case{16, 4, 4}, Case{200, 8, 8}}) {
        const PalettePng input = palettePng(33, 9, c.entries, c.bitDepth, static_cast<std::uint32_t>(c.entries));
        const RoundTrip rt = roundTrip(input.path);
        ASSERT_EQ(rt.save.status, 0) << rt.save.err;
        EXPECT_EQ(rt.bitsPerPixel, c.depthWritten) << c.entries << " entries";
        ASSERT_TRUE(rt.back.ok) << rt.back.error;
        ASSERT_EQ(rt.back.colourType, SPNG_COLOR_TYPE_INDEXED);
        ASSERT_GE(rt.back.palette.size(), c.entries);
        for (std::size_t i = 0; i < c.entries; ++i) {
            EXPECT_EQ(rt.back.palette[i].r, input.palette[i].r) << i;
            EXPECT_EQ(rt.back.palette[i].g, input.palette[i].g) << i;
            EXPECT_EQ(rt.back.palette[i].b, input.palette[i].b) << i;
        }
        EXPECT_EQ(rt.back.indices, input.indices) << c.entries << " entries";
    }
}

TEST(ToolSave, FewColoursAreSavedExactlyAtTheSmallestOrTheRequestedDepth) {
    struct Case {
        const char* name;
        std::vector<Rgb> pixels;
        PngKind kind;
        std::vector<std::string> extra;
        std::int32_t depthWritten;
    };
    const std::vector<Case> cases = {
        {"3 colours", fewColours(17, 6, 3), PngKind::Rgb, {}, 2},
        {"16 colours", fewColours(17, 6, 16), PngKind::Rgb, {}, 4},
        {"17 colours", fewColours(17, 6, 17), PngKind::Rgb, {}, 5},
        {"16 colours at 7 bits", fewColours(17, 6, 16), PngKind::Rgb, {"--depth", "7"}, 7},
        {"16 colours at 24 bits", fewColours(17, 6, 16), PngKind::Rgb, {"--depth", "24"}, 24},
        {"grey levels", greyLevels(64, 8), PngKind::Grey, {}, 8},
    };
    for (const Case& c : cases) {
        const std::string png = ilbmtest::tempPath("few.png");
        writePng(png, c.name == std::string("grey levels") ? 64 : 17, c.name == std::string("grey levels") ? 8 : 6,
                 c.kind, c.pixels);
        const RoundTrip rt = roundTrip(png, c.extra);
        ASSERT_EQ(rt.save.status, 0) << c.name << ": " << rt.save.err;
        EXPECT_EQ(rt.bitsPerPixel, c.depthWritten) << c.name;
        ASSERT_TRUE(rt.back.ok) << c.name << ": " << rt.back.error;
        EXPECT_EQ(mismatches(rt.back.pixels, c.pixels), 0u) << c.name;
    }
}

// The size of the ILBM file that `input` is saved as at `depth`.
std::uintmax_t savedSize(const std::string& input, std::int32_t depth) {
    const std::string ilbm = ilbmtest::tempPath("sized.iff");
    const ToolRun run = runTool({"convert", input, ilbm, "--depth", std::to_string(depth)});
    EXPECT_EQ(run.status, 0) << run.err;
    return run.status == 0 ? std::filesystem::file_size(ilbm) : 0;
}

// The pixels as a palette PNG (whose indices a save keeps), the colours
// numbered as they are first met, or by their value.
std::string numberedPng(std::uint32_t width, std::uint32_t height, const std::vector<Rgb>& pixels, bool byValue) {
    const auto value = [](const Rgb& c) { return std::uint32_t{c.r} << 16 | std::uint32_t{c.g} << 8 | c.b; };
    std::vector<Rgb> palette;
    for (const Rgb& p : pixels) {
        bool known = false;
        for (const Rgb& c : palette) known = known || value(c) == value(p);
        if (!known) palette.push_back(p);
    }
    if (byValue) std::sort(palette.begin(), palette.end(), [&](const Rgb& a, const Rgb& b) { return value(a) < value(b); });
    std::vector<std::uint8_t> indices;
    for (const Rgb& p : pixels) {
        std::size_t i = 0;
        while (value(palette[i]) != value(p)) ++i;
        indices.push_back(static_cast<std::uint8_t>(i));
    }
    const std::string path = ilbmtest::tempPath(byValue ? "by-value.png" : "as-met.png");
    writePng(path, width, height, PngKind::Indexed, {}, palette, indices);
    return path;
}

TEST(ToolSave, ExactColoursGetTheIndexOrderThatPacksSmallest) {
    // Small enough that every row is costed: the save is never larger than
    // with the colours numbered as met (as other writers do) or by value,
    // and keeps every colour.
    struct Case {
        const char* name;
        std::uint32_t width, height;
        std::int32_t depth;
        std::vector<Rgb> pixels;
    };
    const auto colour = [](std::uint32_t k) {
        return Rgb{static_cast<std::uint8_t>(k * 97), static_cast<std::uint8_t>(k * 53 + 7), static_cast<std::uint8_t>(255 - k * 29)};
    };
    std::vector<Case> cases;
    {
        Case c{"diagonal bands of 40 colours", 160, 48, 6, {}};
        for (std::uint32_t y = 0; y < c.height; ++y)
            for (std::uint32_t x = 0; x < c.width; ++x) c.pixels.push_back(colour((x / 4 + y / 8) % 40));
        cases.push_back(c);
    }
    {
        Case c{"a gradient of 200 colours with noise", 256, 64, 8, {}};
        std::uint32_t noise = 12345;
        for (std::uint32_t y = 0; y < c.height; ++y) {
            for (std::uint32_t x = 0; x < c.width; ++x) {
                noise = noise * 1103515245u + 12345u;
                c.pixels.push_back(colour(std::min<std::uint32_t>(199, (x + y) * 200 / 320 + (noise >> 29 == 0 ? 2 : 0))));
            }
        }
        cases.push_back(c);
    }
    {
        Case c{"grey levels", 64, 8, 8, greyLevels(64, 8)};
        cases.push_back(c);
    }
    for (const Case& c : cases) {
        const std::string rgb = ilbmtest::tempPath("exact.png");
        writePng(rgb, c.width, c.height, PngKind::Rgb, c.pixels);
        const std::uintmax_t chosen = savedSize(rgb, c.depth);
        EXPECT_LE(chosen, savedSize(numberedPng(c.width, c.height, c.pixels, false), c.depth)) << c.name;
        EXPECT_LE(chosen, savedSize(numberedPng(c.width, c.height, c.pixels, true), c.depth)) << c.name;
        const RoundTrip rt = roundTrip(rgb, {"--depth", std::to_string(c.depth)});
        ASSERT_TRUE(rt.back.ok) << c.name << ": " << rt.back.error;
        EXPECT_EQ(mismatches(rt.back.pixels, c.pixels), 0u) << c.name;
    }
}

TEST(ToolSave, OfOrdersThatPackAlikeTheOrderColoursAreMetIsKept) {
    // Two colours pack the same either way round: the first pixel's colour
    // gets index 0, though it is the larger value.
    std::vector<Rgb> pixels;
    for (std::uint32_t i = 0; i < 40 * 6; ++i)
        pixels.push_back((i / 3) % 2 == 0 ? Rgb{200, 10, 10} : Rgb{20, 200, 30});
    const std::string png = ilbmtest::tempPath("two.png");
    writePng(png, 40, 6, PngKind::Rgb, pixels);
    const RoundTrip rt = roundTrip(png);
    ASSERT_EQ(rt.save.status, 0) << rt.save.err;
    ASSERT_TRUE(rt.back.ok) << rt.back.error;
    ASSERT_GE(rt.back.palette.size(), 2u);
    EXPECT_EQ(rt.back.palette[0].r, 200);
    EXPECT_EQ(rt.back.palette[1].g, 200);
    EXPECT_EQ(mismatches(rt.back.pixels, pixels), 0u);
}

TEST(ToolSave, MoreColoursThanTheDepthHoldsAreQuantisedToItsPalette) {
    const std::vector<Rgb> pixels = manyColours(48, 32);
    const std::string png = ilbmtest::tempPath("quantise.png");
    writePng(png, 48, 32, PngKind::Rgb, pixels);
    const RoundTrip rt = roundTrip(png, {"--depth", "4"});
    ASSERT_EQ(rt.save.status, 0) << rt.save.err;
    EXPECT_NE(rt.save.err.find("quantised to 16"), std::string::npos) << rt.save.err;
    EXPECT_EQ(rt.bitsPerPixel, 4);
    ASSERT_TRUE(rt.back.ok) << rt.back.error;
    std::set<std::uint32_t> distinct;
    double error = 0;
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        const Rgb& a = rt.back.pixels[i];
        distinct.insert(std::uint32_t{a.r} << 16 | std::uint32_t{a.g} << 8 | a.b);
        error += std::abs(a.r - pixels[i].r) + std::abs(a.g - pixels[i].g) + std::abs(a.b - pixels[i].b);
    }
    EXPECT_LE(distinct.size(), 16u);
    EXPECT_GE(distinct.size(), 8u) << "a real quantiser spends its palette";
    // A quantised image stays near its source; a broken mapping does not.
    EXPECT_LT(error / (3.0 * static_cast<double>(pixels.size())), 40.0);
}

TEST(ToolSave, NetpbmInputsAndStandardInputSaveExactly) {
    const std::vector<Rgb> pixels = manyColours(19, 11);
    const std::vector<Rgb> grey = greyLevels(19, 11);
    struct Case {
        const char* name;
        std::string header;
        const std::vector<Rgb>* pixels;
        bool grey;
    };
    const std::vector<Case> cases = {
        {"ppm", "P6\n# a comment\n19 11\n255\n", &pixels, false},
        {"pgm", "P5\n19 11\n255\n", &grey, true},
        {"pam", "P7\nWIDTH 19\nHEIGHT 11\nDEPTH 3\nMAXVAL 255\nTUPLTYPE RGB\nENDHDR\n", &pixels, false},
    };
    for (const Case& c : cases) {
        const std::string path = ilbmtest::tempPath(std::string("input.") + c.name);
        writeNetpbm(path, c.header, *c.pixels, c.grey);
        const RoundTrip rt = roundTrip(path);
        ASSERT_EQ(rt.save.status, 0) << c.name << ": " << rt.save.err;
        ASSERT_TRUE(rt.back.ok) << c.name;
        EXPECT_EQ(mismatches(rt.back.pixels, *c.pixels), 0u) << c.name;
    }
    const std::string png = ilbmtest::tempPath("stdin.png");
    writePng(png, 19, 11, PngKind::Rgb, pixels);
    const std::string ilbm = ilbmtest::tempPath("from-stdin.iff");
    const ToolRun run = runToolWithInput({"convert", "-", ilbm}, png);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(mismatches(pageColours(ilbm, 1), pixels), 0u);
}

TEST(ToolSave, NetpbmSampleFormsAreReadAsTheirLevels) {
    // Samples chosen so that every form gives exact 8-bit levels: s * 17 at
    // maxval 15, s * 257 at maxval 65535. Alpha and the grey form's single
    // sample are checked through what the saved file holds.
    const std::uint32_t width = 13, height = 7;
    const std::vector<Rgb> colour = fewColours(width, height, 9);
    std::vector<Rgb> steps15, levels;
    for (std::uint32_t i = 0; i < width * height; ++i) {
        const auto s = static_cast<std::uint8_t>(i % 16);
        steps15.push_back({static_cast<std::uint8_t>(s * 17), static_cast<std::uint8_t>((15 - s) * 17),
                           static_cast<std::uint8_t>(s / 2 * 17)});
        const auto v = static_cast<std::uint8_t>(i * 29 % 256);
        levels.push_back({v, v, v});
    }
    struct Case {
        const char* name;
        std::string header;
        const std::vector<Rgb>* pixels;
        std::uint32_t maxval;
        int channels;  // samples per pixel written: 1 grey, 2 grey + alpha, 3 RGB, 4 RGB + alpha
    };
    const std::string size = std::to_string(width) + " " + std::to_string(height) + "\n";
    const std::string pam = "P7\nWIDTH " + std::to_string(width) + "\nHEIGHT " + std::to_string(height) + "\n";
    const std::vector<Case> cases = {
        {"maxval 15", "P6\n" + size + "15\n", &steps15, 15, 3},
        {"16-bit RGB", "P6\n" + size + "65535\n", &colour, 65535, 3},
        {"16-bit grey", "P5\n" + size + "65535\n", &levels, 65535, 1},
        {"PAM with alpha", pam + "DEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n", &colour, 255, 4},
        {"PAM grey with alpha", pam + "DEPTH 2\nMAXVAL 255\nTUPLTYPE GRAYSCALE_ALPHA\nENDHDR\n", &levels, 255, 2},
    };
    for (const Case& c : cases) {
        Bytes bytes(c.header.begin(), c.header.end());
        const auto put = [&](std::uint8_t level) {
            const std::uint32_t sample = c.maxval == 65535 ? level * 257u : c.maxval == 15 ? level / 17u : level;
            if (c.maxval > 255) bytes.push_back(static_cast<std::uint8_t>(sample >> 8));
            bytes.push_back(static_cast<std::uint8_t>(sample));
        };
        for (std::size_t i = 0; i < c.pixels->size(); ++i) {
            const Rgb& p = (*c.pixels)[i];
            if (c.channels <= 2) {
                put(p.r);
            } else {
                put(p.r);
                put(p.g);
                put(p.b);
            }
            if (c.channels == 2 || c.channels == 4) put(static_cast<std::uint8_t>(i * 13));  // alpha
        }
        const std::string path = ilbmtest::tempPath("forms.pam");
        ilbmtest::writeBytes(path, bytes);
        const RoundTrip rt = roundTrip(path);
        ASSERT_EQ(rt.save.status, 0) << c.name << ": " << rt.save.err;
        ASSERT_TRUE(rt.back.ok) << c.name;
        EXPECT_EQ(mismatches(rt.back.pixels, *c.pixels), 0u) << c.name;

        // Cut short by one byte, the same file is refused.
        bytes.pop_back();
        ilbmtest::writeBytes(path, bytes);
        const ToolRun cut = runTool({"convert", path, ilbmtest::tempPath("cut.iff")});
        EXPECT_NE(cut.status, 0) << c.name;
        EXPECT_NE(cut.err.find("cut short"), std::string::npos) << c.name << ": " << cut.err;
    }
}

TEST(ToolSave, LargePpmsSaveExactlyFromAFileAndFromStandardInput) {
    // Above the size the tool maps files and index buffers at: 256 colours
    // at 8 bits, one of them only in the very last pixel, and the same
    // pixels at 24 bits; the PPM once as a file and once as standard input.
    const std::uint32_t width = 2111, height = 2003;
    std::vector<Rgb> pixels(std::size_t{width} * height);
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        const auto c = static_cast<std::uint8_t>((i / 7 + i % width) % 255);
        pixels[i] = {c, static_cast<std::uint8_t>(255 - c), static_cast<std::uint8_t>(c * 3)};
    }
    pixels.back() = {1, 2, 255};  // no other pixel has a blue of 255 with this red
    const std::string header = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    Bytes bytes(header.begin(), header.end());
    for (const Rgb& p : pixels) bytes.insert(bytes.end(), {p.r, p.g, p.b});
    const std::string ppm = ilbmtest::tempPath("large.ppm");
    ilbmtest::writeBytes(ppm, bytes);
    for (const char* depth : {"8", "24"}) {
        const RoundTrip rt = roundTrip(ppm, {"--depth", depth});
        ASSERT_EQ(rt.save.status, 0) << depth << ": " << rt.save.err;
        EXPECT_TRUE(rt.save.err.empty()) << depth << ": saved exactly, not quantised: " << rt.save.err;
        ASSERT_TRUE(rt.back.ok) << depth;
        EXPECT_EQ(mismatches(rt.back.pixels, pixels), 0u) << depth << " bits";
    }
    const std::string ilbm = ilbmtest::tempPath("large-stdin.iff");
    const ToolRun run = runToolWithInput({"convert", "-", ilbm, "--depth", "8"}, ppm);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(mismatches(pageColours(ilbm, 1), pixels), 0u);
    // At 24 bits a named file's rows are read as the save asks for them,
    // standard input is read whole first: the same file either way.
    const std::string streamed = ilbmtest::tempPath("large-file-24.iff");
    const std::string held = ilbmtest::tempPath("large-stdin-24.iff");
    ASSERT_EQ(runTool({"convert", ppm, streamed, "--depth", "24"}).status, 0);
    ASSERT_EQ(runToolWithInput({"convert", "-", held, "--depth", "24"}, ppm).status, 0);
    EXPECT_EQ(ilbmtest::readFile(streamed), ilbmtest::readFile(held));
}

TEST(ToolSave, NamedPpmsReadAsAStreamSaveAsTheWholeImageDoes) {
    // A named 8-bit RGB netpbm file is never held whole: its colours are
    // counted from its rows, or at 24 bits its rows read as the save asks
    // for them. Standard input is read whole first: the same file either
    // way, at the default depth (exact, or 24 bits above 256 colours), at
    // a depth that holds the colours, and quantised, which reads the whole
    // file after counting.
    // The rows are read ahead in blocks of 128 KiB on a thread of their
    // own: the tall image spans many blocks, and at the default depth its
    // colours, counted from the first rows until there are too many, are
    // read again from the first row for the 24-bit save.
    struct Case {
        const char* name;
        std::uint32_t width, height;
        std::vector<Rgb> pixels;
        std::vector<std::string> options;
        bool quantised;
    };
    const std::uint32_t width = 301, height = 97, tallHeight = 2001;
    std::vector<Rgb> few(std::size_t{width} * height), many = manyColours(width, height);
    for (std::size_t i = 0; i < few.size(); ++i) {
        const auto c = static_cast<std::uint8_t>((i / 5 + i % width) % 37);
        few[i] = {static_cast<std::uint8_t>(c * 7), 9, static_cast<std::uint8_t>(255 - c)};
    }
    const std::vector<Rgb> tall = manyColours(width, tallHeight);
    const std::vector<Case> cases = {
        {"37 colours, default depth", width, height, few, {}, false},
        {"37 colours at 8 bits", width, height, few, {"--depth", "8"}, false},
        {"37 colours at 6 bits", width, height, few, {"--depth", "6"}, false},
        {"37 colours at 4 bits", width, height, few, {"--depth", "4"}, true},
        {"many colours, default depth", width, height, many, {}, false},
        {"many colours in many blocks, default depth", width, tallHeight, tall, {}, false},
        {"many colours in many blocks at 24 bits", width, tallHeight, tall, {"--depth", "24"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string header = "P6\n" + std::to_string(c.width) + " " + std::to_string(c.height) + "\n255\n";
        Bytes bytes(header.begin(), header.end());
        for (const Rgb& p : c.pixels) {
            bytes.push_back(p.r);
            bytes.push_back(p.g);
            bytes.push_back(p.b);
        }
        const std::string ppm = ilbmtest::tempPath("streamed.ppm");
        ilbmtest::writeBytes(ppm, bytes);
        const std::string named = ilbmtest::tempPath("streamed-named.iff"), held = ilbmtest::tempPath("streamed-held.iff");
        std::remove(named.c_str());
        std::remove(held.c_str());
        std::vector<std::string> fromFile = {"convert", ppm, named}, fromInput = {"convert", "-", held};
        fromFile.insert(fromFile.end(), c.options.begin(), c.options.end());
        fromInput.insert(fromInput.end(), c.options.begin(), c.options.end());
        const ToolRun run = runTool(fromFile);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err.find("quantised") != std::string::npos, c.quantised) << run.err;
        if (c.quantised) continue;
        ASSERT_EQ(runToolWithInput(fromInput, ppm).status, 0);
        EXPECT_TRUE(ilbmtest::readFile(named) == ilbmtest::readFile(held));
        EXPECT_EQ(mismatches(pageColours(named, 1), c.pixels), 0u);
    }
}

// Pixels of `count` colours (at most 256), colour c first met at pixel
// c * spread + c / 3 (a different place in each row from the last, so
// that with many rows the colours are met block after block), then
// repeated in runs that make the rows pack.
std::vector<Rgb> coloursMetLate(std::uint32_t width, std::uint32_t height, std::uint32_t count) {
    const std::size_t pixels = std::size_t{width} * height;
    const std::size_t spread = pixels / count;
    std::vector<Rgb> out(pixels);
    const auto colour = [](std::uint32_t c) {
        return Rgb{static_cast<std::uint8_t>(c * 97 + 5), static_cast<std::uint8_t>(c * 41), static_cast<std::uint8_t>(255 - c * 13)};
    };
    std::uint32_t latest = 0;
    for (std::size_t i = 0; i < pixels; ++i) {
        while (latest + 1 < count && i >= (latest + 1) * spread + (latest + 1) / 3) ++latest;
        // Each pixel repeats one of the colours met so far.
        const std::uint32_t c = latest == 0 ? 0 : static_cast<std::uint32_t>((i / 11 + i / width) % (latest + 1));
        out[i] = colour(c);
    }
    for (std::uint32_t c = 0; c < count; ++c) out[std::min(pixels - 1, c * spread + c / 3)] = colour(c);
    return out;
}

// Threads that read a named PPM's rows in blocks of 128 KiB (rows never
// split between blocks, so a block's end lands mid-row in the file) and
// work on them: colours counted block by block, the first block a colour
// is met in deciding its place, then indices or reordered bytes made for
// the save. The file must be byte for byte the save of the same image
// read whole from standard input, with one thread or several.
TEST(ToolSave, StreamedSavesOnAnyNumberOfThreadsAreThoseOfTheWholeImage) {
    struct Case {
        const char* name;
        std::uint32_t width, height, colours;  // colours 0: manyColours
        std::vector<std::string> options;
        bool quantised;
    };
    const std::vector<Case> cases = {
        {"2 colours at 1 bit", 333, 1201, 2, {"--depth", "1"}, false},
        {"4 colours at 2 bits", 257, 1301, 4, {"--depth", "2"}, false},
        {"7 colours at 3 bits", 1001, 203, 7, {"--depth", "3"}, false},
        {"30 colours at 5 bits", 999, 401, 30, {"--depth", "5"}, false},
        {"100 colours at 7 bits", 640, 480, 100, {"--depth", "7"}, false},
        {"256 colours at 8 bits", 1023, 517, 256, {"--depth", "8"}, false},
        {"200 colours at the default depth", 777, 611, 200, {}, false},
        {"a row longer than a block, 40 colours", 50001, 9, 40, {}, false},
        {"33 colours at 5 bits, the 33rd in the last block", 500, 700, 33, {"--depth", "5"}, true},
        {"more than 256 colours at the default depth", 700, 600, 0, {}, false},
        {"more than 256 colours at 8 bits", 300, 500, 0, {"--depth", "8"}, true},
        {"more than 256 colours at 24 bits", 1025, 400, 0, {"--depth", "24"}, false},
        {"a row longer than a block at 24 bits", 50001, 7, 0, {"--depth", "24"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<Rgb> pixels =
            c.colours == 0 ? manyColours(c.width, c.height) : coloursMetLate(c.width, c.height, c.colours);
        const std::string ppm = ilbmtest::tempPath("threads.ppm");
        writeNetpbm(ppm, "P6\n" + std::to_string(c.width) + " " + std::to_string(c.height) + "\n255\n", pixels, false);
        const auto saved = [&](const std::string& threads, bool fromInput) {
            const std::string ilbm = ilbmtest::tempPath("threads-" + threads + ".iff");
            std::remove(ilbm.c_str());
            std::vector<std::string> args = {"convert", fromInput ? "-" : ppm, ilbm};
            args.insert(args.end(), c.options.begin(), c.options.end());
            ::setenv("ILBMTOOL_READ_THREADS", threads.c_str(), 1);
            const ToolRun run = fromInput ? runToolWithInput(args, ppm) : runTool(args);
            ::unsetenv("ILBMTOOL_READ_THREADS");
            EXPECT_EQ(run.status, 0) << threads << ": " << run.err;
            EXPECT_EQ(run.err.find("quantised") != std::string::npos, c.quantised) << threads << ": " << run.err;
            return ilbmtest::readFile(ilbm);
        };
        const Bytes whole = saved("1", true);
        ASSERT_FALSE(whole.empty());
        for (const char* threads : {"1", "2", "5"}) EXPECT_TRUE(saved(threads, false) == whole) << threads << " threads";
        if (c.quantised) continue;
        const std::string ilbm = ilbmtest::tempPath("threads-check.iff");
        ilbmtest::writeBytes(ilbm, whole);
        EXPECT_EQ(mismatches(pageColours(ilbm, 1), pixels), 0u);
    }
}

TEST(ToolPages, AppendInsertReplaceAndDeleteArrangeThePages) {
    std::vector<std::vector<Rgb>> sources;
    std::vector<std::string> pngs;
    for (std::uint32_t i = 0; i < 5; ++i) {
        sources.push_back(fewColours(12 + i, 5, 3 + i));
        pngs.push_back(ilbmtest::tempPath("source.png"));
        writePng(pngs.back(), 12 + i, 5, PngKind::Rgb, sources.back());
    }
    const std::string cat = ilbmtest::tempPath("pages.iff");
    // A, B, C appended; D inserted before 2; E replaces 3.
    for (std::uint32_t i = 0; i < 3; ++i) ASSERT_EQ(runTool({"convert", pngs[i], cat, "--append"}).status, 0);
    ASSERT_EQ(runTool({"convert", pngs[3], cat, "--insert", "2"}).status, 0);
    ASSERT_EQ(runTool({"convert", pngs[4], cat, "--replace", "3"}).status, 0);
    const auto expectPages = [&](const std::vector<std::size_t>& order) {
        const ToolRun pages = runTool({"pages", cat});
        ASSERT_EQ(pages.status, 0) << pages.err;
        EXPECT_NE(pages.out.find("multi-page file of " + std::to_string(order.size()) + " pages"), std::string::npos)
            << pages.out;
        for (std::size_t p = 0; p < order.size(); ++p)
            EXPECT_EQ(mismatches(pageColours(cat, static_cast<std::uint32_t>(p + 1)), sources[order[p]]), 0u)
                << "page " << p + 1;
    };
    expectPages({0, 3, 4, 2});
    ASSERT_EQ(runTool({"delete", cat, "2"}).status, 0);
    expectPages({0, 4, 2});
    ASSERT_EQ(runTool({"delete", cat, "3"}).status, 0);
    expectPages({0, 4});

    // An ILBM page saved again joins another file.
    const std::string copy = ilbmtest::tempPath("copy.iff");
    ASSERT_EQ(runTool({"convert", cat, copy, "--page", "2", "--append"}).status, 0);
    EXPECT_EQ(mismatches(pageColours(copy, 1), sources[4]), 0u);
}
