// Native reference for the Windows DLL test. Writes the ILBM fixtures, the
// pixel sources of the saves and the case list into a folder, then runs every
// case through the native build of the module and records what the host saw.
// The Windows test host runs the same cases against the DLL and must see the
// same.
//
//   wine_reference <folder>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/result_codes.h"
#include "host/entry_points.h"
#include "host/kernel_services.h"
#include "kernel/kernel_control.h"
#include "tests/support/anim_builder.h"
#include "tests/support/deep_builder.h"
#include "tests/support/ilbm_builder.h"
#include "tests/wine/observation.h"

using namespace ilbm;

namespace fs = std::filesystem;
using winetest::Case;
using winetest::Observation;
using Bytes = std::vector<std::uint8_t>;

namespace {

// What both sides put into the host fields the module must not write.
constexpr std::uint8_t kUntouched = 0x5A;
// Four copies of kUntouched, which is what a 32-bit field holds after the memset with that byte.
// The two constants must change together.
constexpr std::int32_t kUntouchedWord = 0x5A5A5A5A;

// Rounds a row up to whole 32-bit words. 37 pixels of 1 bit give (37 + 31) / 32 = 2 words, 8
// bytes; 21 pixels of 24 bits are 63 bytes and become 64. The product is formed in 64 bits.
std::int32_t bytesPerLine(std::int64_t width, std::int64_t bitsPerPixel) {
    return static_cast<std::int32_t>((width * bitsPerPixel + 31) / 32 * 4);
}

// ---- fixtures -------------------------------------------------------------

std::vector<ilbmtest::Rgb> colours(std::uint32_t count, std::uint32_t seed) {
    // The casts keep the low 8 bits, so the values wrap. With seed 1, entry 7 has 7 * 37 + 1 =
    // 260, stored as 4, then 80 and 219.
    std::vector<ilbmtest::Rgb> out;
    for (std::uint32_t i = 0; i < count; ++i) {
        out.push_back({static_cast<std::uint8_t>(i * 37 + seed), static_cast<std::uint8_t>(i * 11 + 3 * seed),
                       static_cast<std::uint8_t>(255 - i * 5 - seed)});
    }
    return out;
}

// Gives the same picture for the same arguments on every run. Up to 8 planes it also sets a full
// palette, which callers replace or drop for the forms that need something else.
ilbmtest::Image patterned(std::uint32_t width, std::uint32_t height, std::uint32_t planes, std::uint8_t compression,
                          std::uint32_t seed) {
    ilbmtest::Image img = ilbmtest::image(width, height, planes);
    img.compression = compression;
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            std::uint32_t value = 0;
            if (planes == 24) {
                // Each channel is cut to 8 bits before it is shifted, so none spills into the
                // next. For x = 2, y = 1 and seed 5 the parts are 0x17, 0x2A and 0x25, together
                // 0x252A17.
                value = ((x * 9 + seed) & 0xFF) | ((y * 40 + x) & 0xFF) << 8 | ((x * y + 7 * seed) & 0xFF) << 16;
            } else {
                // Runs of equal pixels, so packed rows hold runs and literals.
                value = ((x / 3) * 5 + y * 3 + seed) & ((1u << planes) - 1);
            }
            img.pixels[y * width + x] = value;
        }
    }
    // One colour for each value the planes can express, 16 for 4 planes. Deeper pictures carry
    // their colours in the pixels and get no table.
    if (planes <= 8) img.colors = colours(1u << planes, seed);
    return img;
}

struct Fixture {
    std::string name;
    Bytes bytes;
};

// The names given here are the link to cases(), which refers to fixtures by file name. A renamed
// fixture needs the same change there.
std::vector<Fixture> fixtures() {
    std::vector<Fixture> out;
    out.push_back({"p1.iff", patterned(37, 5, 1, 1, 1).file()});
    out.push_back({"p4.iff", patterned(45, 6, 4, 0, 2).file()});
    out.push_back({"p8.iff", patterned(33, 4, 8, 1, 3).file()});
    ilbmtest::Image gray = patterned(17, 3, 8, 0, 4);
    // Eight planes without a colour map. The same picture serves again below as the second page of
    // pages.iff.
    gray.colors.reset();
    out.push_back({"p8gray.iff", gray.file()});
    out.push_back({"p24.iff", patterned(21, 3, 24, 1, 5).file()});
    ilbmtest::Image ham6 = patterned(30, 4, 6, 0, 6);
    // In HAM with 6 planes two bits select the operation and four carry data, so only 16 base
    // colours exist. They replace the 64 that patterned set for the depth.
    ham6.colors = colours(16, 6);
    ham6.mode = 0x800;
    out.push_back({"ham6.iff", ham6.file()});
    ilbmtest::Image ham8 = patterned(30, 4, 8, 1, 7);
    // With 8 planes six bits carry data, which makes 64 base colours instead of 256.
    ham8.colors = colours(64, 7);
    ham8.mode = 0x800;
    out.push_back({"ham8.iff", ham8.file()});

    // Pages of distinct geometry, so a page is known by its size alone.
    out.push_back({"pages.iff", ilbmtest::cat({patterned(20, 3, 4, 1, 8).file(), gray.file(),
                                               patterned(10, 2, 24, 0, 9).file()})});
    out.push_back({"onepage.iff", ilbmtest::cat({patterned(20, 3, 4, 1, 8).file()})});

    // Extra-Half-Brite, chunky PBM, contiguous ACBM, and rows that do not
    // unpack under a compression the module does not know.
    ilbmtest::Image halfBrite = patterned(26, 3, 6, 1, 11);
    // Only 32 colours are stored although six planes reach 63; the upper half of the values stands
    // for the same colours at half brightness.
    halfBrite.colors = colours(32, 11);
    halfBrite.mode = 0x80;
    out.push_back({"ehb.iff", halfBrite.file()});
    out.push_back({"chunky.iff", patterned(27, 3, 8, 1, 12).chunkyFile()});
    out.push_back({"contiguous.iff", patterned(29, 3, 5, 0, 13).contiguousFile()});
    out.push_back({"cmp3.iff", ilbmtest::form("ILBM", {ilbmtest::bmhd(16, 2, 2, 0, 3), ilbmtest::chunk("BODY", Bytes(8, 5))})});
    // The other forms: an animation (every delta method), DEEP with
    // alpha in TVDC, RGB8 and RGBN.
    const ilbmtest::Image first = patterned(36, 4, 3, 1, 14);
    // Every changed frame starts from the first picture, not from the frame before it. Seed 2
    // alters pixels 2, 7, 12 and so on, and the mask with 7 keeps each value within three planes.
    auto changed = [&](std::uint32_t seed) {
        std::vector<std::uint32_t> p = first.pixels;
        for (std::size_t i = seed % 5; i < p.size(); i += 3 + seed % 4) p[i] = (p[i] + seed) & 7;
        return p;
    };
    out.push_back({"anim.iff", ilbmtest::anim(ilbmtest::animFrames(
                                   first, {{changed(1), 5, 0, 0, {}},
                                           {changed(2), 5, ilbmtest::ANHD_XOR_BIT, 0, {}},
                                           {changed(3), 7, ilbmtest::ANHD_LONG, 1, {}},
                                           {changed(4), 8, 0, 0, colours(8, 15)},
                                           {changed(5), 8, ilbmtest::ANHD_LONG, 0, {}}}))});
    ilbmtest::DeepImage deepTvdc;
    deepTvdc.width = 11;
    deepTvdc.height = 3;
    deepTvdc.elements = {{ilbmtest::DEEP_B, 8}, {ilbmtest::DEEP_G, 8}, {ilbmtest::DEEP_R, 8}, {ilbmtest::DEEP_A, 8}};
    deepTvdc.compression = 5;
    for (std::size_t i = 0; i < 11 * 3 * 4; ++i) deepTvdc.pixels.push_back(static_cast<std::uint8_t>((i * 5) % 7));
    out.push_back({"deep.iff", deepTvdc.file()});
    // The first 12 of 27 pixels are equal, so the run goes past the end of the first row of 9 into
    // the second. The pixels after it all differ from their neighbours.
    std::vector<std::uint32_t> runs(9 * 3);
    for (std::size_t i = 0; i < runs.size(); ++i) runs[i] = i < 12 ? 0xA0B0C0 : static_cast<std::uint32_t>(i * 0x0F1733);
    out.push_back({"rgb8.iff", ilbmtest::runPixelFile(false, 9, 3, ilbmtest::runPixelBody(false, runs))});
    out.push_back({"rgbn.iff", ilbmtest::runPixelFile(true, 9, 3, ilbmtest::runPixelBody(true, runs))});

    // Per-line palettes of each form (HAM and half-bright among them), a
    // CMYK colour map, HAM with 5 planes.
    ilbmtest::Pchg changes;
    changes.startLine = 1;
    changes.lineCount = 3;
    changes.maxReg = 40;
    changes.lines = {{0, {{1, 15, 0, 0}, {33, 0, 9, 0}}}, {2, {{2, 3, 4, 5}}}};
    ilbmtest::Image lines = patterned(33, 4, 4, 1, 14);
    lines.extra = {ilbmtest::pchg(changes)};
    out.push_back({"pchg12.iff", lines.file()});
    // The same changes are now written in the big, compressed form. This must come after
    // pchg12.iff is built, because that file needs the settings as they were.
    changes.big = true;
    changes.compressed = true;
    ilbmtest::Image hamLines = ham6;
    hamLines.extra = {ilbmtest::pchg(changes)};
    out.push_back({"pchg32ham.iff", hamLines.file()});
    ilbmtest::Image ehbLines = halfBrite;
    ehbLines.extra = {ilbmtest::pchg(changes)};
    out.push_back({"pchg32ehb.iff", ehbLines.file()});
    ilbmtest::Image shamLines = ham6;
    // Four palettes, one for each of the four rows of the ham6 picture.
    shamLines.extra = {ilbmtest::sham({{0, 0xF00, 0x0F0}, {0, 0x00F}, {0, 0x123}, {0, 0xABC}})};
    out.push_back({"sham.iff", shamLines.file()});
    ilbmtest::Image cmykMap = patterned(19, 3, 8, 1, 15);
    // The ordinary colour map is dropped, so the CMYK one is the only source of colours. It has
    // three entries, far fewer than eight planes can address.
    cmykMap.colors.reset();
    cmykMap.extra = {ilbmtest::cmyk({{0, 0, 0, 0}, {10, 200, 30, 40}, {255, 255, 255, 0}})};
    out.push_back({"cmyk.iff", cmykMap.file()});
    ilbmtest::Image ham5 = patterned(31, 3, 5, 1, 16);
    ham5.colors = colours(16, 16);
    ham5.mode = 0x800;
    out.push_back({"ham5.iff", ham5.file()});

    // Rows wide enough for the vector forms (128-pixel blocks and a rest),
    // at every depth they serve.
    for (std::uint32_t planes : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 24u}) {
        // The parity of the depth picks the compression: odd depths get 1, even ones and 24 get 0.
        // A width of 300 is two blocks of 128 and a rest of 44.
        out.push_back({"v" + std::to_string(planes) + ".iff", patterned(300, 2, planes, planes % 2, 20 + planes).file()});
    }
    for (std::uint32_t planes : {6u, 8u}) {
        // The palette is cut to the HAM base colours as above, 16 for six planes and 64 for eight.
        ilbmtest::Image ham = patterned(300, 2, planes, 1, 30 + planes);
        ham.colors = colours(planes == 6 ? 16 : 64, planes);
        ham.mode = 0x800;
        out.push_back({"vham" + std::to_string(planes) + ".iff", ham.file()});
    }

    // Images of many rows and a body beyond any one read of the kernel's, so
    // that loads from many threads at once overlap for long.
    out.push_back({"big8.iff", patterned(640, 200, 8, 1, 40).file()});
    out.push_back({"big24.iff", patterned(640, 200, 24, 1, 41).file()});

    out.push_back({"notilbm.iff", ilbmtest::form("8SVX", {ilbmtest::chunk("VHDR", Bytes(20, 0))})});
    ilbmtest::Image deep = ilbmtest::image(8, 1, 16);
    out.push_back({"p16.iff", deep.file()});
    // A header that claims 65000 pixels with an empty body. Only an information case uses it;
    // there is no load case for this file.
    out.push_back({"wide.iff", ilbmtest::form("ILBM", {ilbmtest::bmhd(65000, 1, 1), ilbmtest::chunk("BODY", {})})});
    Bytes cut = patterned(16, 4, 4, 0, 10).file();
    // Nine bytes come off the end once the file is complete, so the sizes written inside it still
    // describe the longer file.
    cut.resize(cut.size() - 9);
    out.push_back({"truncated.iff", cut});
    return out;
}

// Pixel rows a host hands to the save at the depth to write, after a colour
// table of 256 entries (blue, green, red, 0).
Bytes saveSource(std::int32_t width, std::int32_t height, std::int32_t depth, std::uint32_t seed) {
    // The table always takes 256 * 4 = 1024 bytes, at 24 bits too. convertRows skips exactly that
    // many bytes to find the first row, so the two must agree.
    Bytes out;
    for (std::uint32_t i = 0; i < 256; ++i) {
        out.push_back(static_cast<std::uint8_t>(i * 3 + seed));
        out.push_back(static_cast<std::uint8_t>(i * 7 + 2));
        out.push_back(static_cast<std::uint8_t>(255 - i));
        out.push_back(0);
    }
    const std::int32_t stride = bytesPerLine(width, depth);
    for (std::int32_t y = 0; y < height; ++y) {
        // Starts as zeros: the bit loop below only sets bits, and the padding up to the stride
        // stays 0.
        Bytes row(static_cast<std::size_t>(stride), 0);
        for (std::int32_t x = 0; x < width; ++x) {
            if (depth == 24) {
                row[static_cast<std::size_t>(3 * x)] = static_cast<std::uint8_t>(x * 17 + seed);
                row[static_cast<std::size_t>(3 * x + 1)] = static_cast<std::uint8_t>(y * 50 + x);
                row[static_cast<std::size_t>(3 * x + 2)] = static_cast<std::uint8_t>(200 - x * 3);
                continue;
            }
            // Pixels come in equal pairs because of x / 2. For x = 5, y = 1, seed 3 and depth 4
            // the value is 2 * 3 + 1 + 3 = 10.
            const std::uint32_t value = (static_cast<std::uint32_t>(x / 2) * 3 + static_cast<std::uint32_t>(y) + seed) &
                                        ((1u << depth) - 1);
            for (std::int32_t b = 0; b < depth; ++b) {
                if ((value >> (depth - 1 - b)) & 1u) {
                    // Bits are stored from the highest down. Pixel 5 at depth 4 covers bits 20 to
                    // 23; its value 10 is binary 1010, so bits 20 and 22 are set, which puts 0x0A
                    // in the low half of byte 2.
                    const std::int64_t bit = static_cast<std::int64_t>(x) * depth + b;
                    row[static_cast<std::size_t>(bit >> 3)] |= static_cast<std::uint8_t>(0x80u >> (bit & 7));
                }
            }
        }
        out.insert(out.end(), row.begin(), row.end());
    }
    return out;
}

// ---- the case list ---------------------------------------------------------

Case makeCase(const std::string& kind, const std::string& name,
              std::initializer_list<std::pair<const std::string, std::string>> fields) {
    Case c;
    c.kind = kind;
    c.name = name;
    c.fields = fields;
    return c;
}

// The order here is the order of the list and of the run. A case's name becomes the name of its
// result file, so it must be unique, and neither names nor values may hold a space because
// parseCase splits on white space.
std::vector<Case> cases() {
    std::vector<Case> out;
    const auto info = [&](const std::string& name, const std::string& file, const std::string& page,
                          const std::string& intent) {
        out.push_back(makeCase("info", name, {{"file", file}, {"page", page}, {"intent", intent}}));
    };
    const auto load = [&](const std::string& name, const std::string& file, const std::string& page,
                          const std::string& intent) {
        // A stop of -1 lets captureBand accept every band. The intent goes into the case list; the
        // runners below do not compare it with the result.
        out.push_back(makeCase("load", name, {{"file", file}, {"page", page}, {"intent", intent}, {"stop", "-1"}}));
    };
    for (const char* f : {"p1", "p4", "p8", "p8gray", "p24", "ham6", "ham8", "ehb", "chunky", "contiguous", "deep",
                          "rgb8", "rgbn"}) {
        info(std::string("info_") + f, std::string(f) + ".iff", "1", "1");
        load(std::string("load_") + f, std::string(f) + ".iff", "1", "1");
    }
    for (const char* f : {"v1", "v2", "v3", "v4", "v5", "v6", "v7", "v8", "v24", "vham6", "vham8"}) {
        load(std::string("load_") + f, std::string(f) + ".iff", "1", "1");
    }
    for (const char* f : {"big8", "big24"}) load(std::string("load_") + f, std::string(f) + ".iff", "1", "1");
    // The file has three pages, so 0, 4 and 0xFFFFFFFF probe the edges. The page stays text here
    // and is read later by Case::number, which accepts hex.
    for (const char* page : {"0", "1", "2", "3", "4", "0xFFFFFFFF"}) {
        info(std::string("info_pages_") + page, "pages.iff", page, "1");
    }
    for (const char* page : {"0", "2", "3", "9"}) load(std::string("load_pages_") + page, "pages.iff", page, "1");
    // The animation is built from the first picture and five changed ones, so page 6 is the last
    // frame and page 7 lies beyond it.
    for (const char* page : {"1", "2", "4", "6", "7"}) {
        info(std::string("info_anim_") + page, "anim.iff", page, "1");
        load(std::string("load_anim_") + page, "anim.iff", page, "1");
    }
    info("info_notilbm", "notilbm.iff", "1", "-9");
    info("info_p16", "p16.iff", "1", "-16");
    info("info_wide", "wide.iff", "1", "-11");
    info("info_truncated", "truncated.iff", "1", "-9");
    load("load_notilbm", "notilbm.iff", "1", "-9");
    load("load_p16", "p16.iff", "1", "-9");
    load("load_truncated", "truncated.iff", "1", "-9");
    info("info_cmp3", "cmp3.iff", "1", "1");
    // The information query on the same file has intent 1: the header can be read, and only
    // unpacking the rows meets the unknown compression.
    load("load_cmp3", "cmp3.iff", "1", "-16");
    // No fixture has this name, so the file is absent. In the next case the name \"-\" stands for
    // a null file name.
    load("load_missing", "missing.iff", "1", "-10");
    load("load_null_name", "-", "1", "-8");
    // Built directly because the load helper fixes stop at -1. With stop 1 the first band is
    // accepted and the second one is answered with 0.
    out.push_back(makeCase("load", "load_stopped", {{"file", "p4.iff"}, {"page", "1"}, {"intent", "0"}, {"stop", "1"}}));

    // Saves: the new image's page (0: none to load back) and the pages the
    // file holds afterwards, as width x height x bits per pixel.
    struct Save {
        const char* name;
        const char* target;
        const char* initial;
        int width, height, bitmapBpp, orientation, depth, format;
        unsigned flags, placement, placePage;
        int intent, newPage;
        const char* pagesAfter;
    };
    // Values follow the field order of Save. A target of \"-\" means a null file name, and an
    // initial of \"-\" means that no file is there before the save. Each row with another target
    // uses its own file, so no case depends on what an earlier one wrote.
    const Save saves[] = {
        {"save_1bit", "s1.iff", "-", 23, 4, 1, 0, 1, 111, 0, 0, 0, 1, 1, "23x4x1"},
        {"save_4bit_over_existing", "s4.iff", "p1.iff", 40, 5, 4, 0, 4, 111, 0, 0, 0, 1, 1, "40x5x4"},
        {"save_8bit", "s8.iff", "-", 19, 3, 8, 0, 8, 111, 0, 0, 0, 1, 1, "19x3x8"},
        {"save_24bit", "s24.iff", "-", 13, 3, 24, 0, 24, 111, 0, 0, 0, 1, 1, "13x3x24"},
        {"save_8bit_wide", "sv8.iff", "-", 300, 2, 8, 0, 8, 111, 0, 0, 0, 1, 1, "300x2x8"},
        {"save_24bit_wide", "sv24.iff", "-", 300, 2, 24, 0, 24, 111, 0, 0, 0, 1, 1, "300x2x24"},
        {"save_8bit_big", "sb8.iff", "-", 640, 200, 8, 0, 8, 111, 0, 0, 0, 1, 1, "640x200x8"},
        {"save_24bit_big", "sb24.iff", "-", 640, 200, 24, 0, 24, 111, 0, 0, 0, 1, 1, "640x200x24"},
        // Over 1 MiB of planes: the rows are packed by worker threads.
        {"save_24bit_workers", "sw24.iff", "-", 1203, 401, 24, 0, 24, 111, 0, 0, 0, 1, 1, "1203x401x24"},
        {"save_8bit_workers", "sw8.iff", "-", 2047, 601, 8, 0, 8, 111, 0, 0, 0, 1, 1, "2047x601x8"},
        {"save_8bit_workers_page", "catw.iff", "pages.iff", 2047, 601, 8, 0, 8, 112, 0, 0x800, 2, 1, 2,
         "20x3x4,2047x601x8,17x3x8,10x2x24"},
        {"save_8bit_bitmap_at_4bit", "s8to4.iff", "-", 16, 2, 8, 0, 4, 111, 0, 0, 0, 1, 1, "16x2x4"},
        {"save_bottom_up_bitmap", "sflip.iff", "-", 16, 3, 4, 1, 4, 111, 0, 0, 0, 1, 1, "16x3x4"},
        {"save_new_multipage", "catnew.iff", "-", 12, 2, 4, 0, 4, 112, 0, 0, 0, 1, 1, "12x2x4"},
        {"save_append_page", "catadd.iff", "pages.iff", 12, 2, 4, 0, 4, 112, 0, 0, 0, 1, 4,
         "20x3x4,17x3x8,10x2x24,12x2x4"},
        {"save_insert_page_2", "catins.iff", "pages.iff", 12, 2, 4, 0, 4, 112, 0, 0x800, 2, 1, 2,
         "20x3x4,12x2x4,17x3x8,10x2x24"},
        {"save_replace_page_2", "catrep.iff", "pages.iff", 12, 2, 4, 0, 4, 112, 0, 0x400, 2, 1, 2,
         "20x3x4,12x2x4,10x2x24"},
        {"save_no_placement_flag", "catkeep.iff", "pages.iff", 12, 2, 4, 0, 4, 112, 0x4, 0x800, 1, 1, 4,
         "20x3x4,17x3x8,10x2x24,12x2x4"},
        {"save_refuses_16bit_bitmap", "s16.iff", "-", 8, 2, 16, 0, 8, 111, 0, 0, 0, -27, 0, "-"},
        {"save_refuses_65536_wide", "swide.iff", "-", 65536, 1, 8, 0, 8, 111, 0, 0, 0, -11, 0, "-"},
        {"save_refuses_null_name", "-", "-", 8, 2, 8, 0, 8, 111, 0, 0, 0, -8, 0, "-"},
        {"save_refuses_format_113", "s113.iff", "-", 8, 2, 8, 0, 8, 113, 0, 0, 0, -16, 0, "-"},
        {"save_refuses_multipage_onto_single", "notcat.iff", "p4.iff", 8, 2, 4, 0, 4, 112, 0, 0, 0, -9, 0,
         "45x6x4"},
    };
    // Seeds are handed out by position, starting at 1. A row inserted in the middle changes the
    // source pixels, and so the recorded files, of every save after it.
    std::uint32_t seed = 1;
    for (const Save& s : saves) {
        out.push_back(makeCase(
            "save", s.name,
            {{"target", s.target}, {"initial", s.initial}, {"source", std::string(s.name) + ".src"},
             {"seed", std::to_string(seed++)}, {"width", std::to_string(s.width)},
             {"height", std::to_string(s.height)}, {"bitmapBpp", std::to_string(s.bitmapBpp)},
             {"orientation", std::to_string(s.orientation)}, {"depth", std::to_string(s.depth)},
             {"format", std::to_string(s.format)}, {"flags", std::to_string(s.flags)},
             {"placement", std::to_string(s.placement)}, {"placePage", std::to_string(s.placePage)},
             {"intent", std::to_string(s.intent)}, {"newPage", std::to_string(s.newPage)},
             {"pagesAfter", s.pagesAfter}}));
    }

    // The target is named after the case, so each deletion works on its own copy and the fixture
    // stays as it was.
    const auto remove = [&](const std::string& name, const std::string& initial, const std::string& page,
                            const std::string& intent, const std::string& pagesAfter) {
        out.push_back(makeCase("delete", name,
                               {{"target", name + ".iff"}, {"initial", initial}, {"page", page},
                                {"intent", intent}, {"pagesAfter", pagesAfter}}));
    };
    remove("delete_page_2", "pages.iff", "2", "1", "20x3x4,10x2x24");
    // The page is signed in this request, unlike in the others: -1 takes away the last of the
    // three pages.
    remove("delete_last_page", "pages.iff", "-1", "1", "20x3x4,17x3x8");
    remove("delete_refuses_page_0", "pages.iff", "0", "-310", "20x3x4,17x3x8,10x2x24");
    remove("delete_refuses_page_4_of_3", "pages.iff", "4", "-310", "20x3x4,17x3x8,10x2x24");
    remove("delete_refuses_only_page", "onepage.iff", "1", "-311", "20x3x4");
    remove("delete_refuses_single_image", "p4.iff", "1", "-9", "45x6x4");
    // With \"-\" as the initial file, copyInitial removes the target and copies nothing, so the
    // deletion meets a missing file.
    remove("delete_refuses_missing_file", "-", "1", "-14", "-");
    return out;
}

// ---- running the cases natively --------------------------------------------

struct Paths {
    fs::path fixtures, sources, expected, work;
};

void copyInitial(const Paths& paths, const Case& c, const fs::path& target) {
    // The old target has to go first, since copy_file without an overwrite option fails on an
    // existing file. Removing a file that is not there is no error.
    fs::remove(target);
    if (c.text("initial") != "-") fs::copy_file(paths.fixtures / c.text("initial"), target);
}

void runInfo(const Paths& paths, const Case& c, Observation& seen) {
    const std::string path = (paths.fixtures / c.text("file")).string();
    const std::int32_t file = krnOpen(path.c_str(), KRN_O_UNTRANSLATED, KRN_PERM_READ);
    FileInfo info;
    // Fields the module leaves alone keep the 0x5A pattern, so a field it forgot to fill shows up
    // in the record instead of passing as zero.
    std::memset(&info, kUntouched, sizeof info);
    InfoRequest request{};
    request.file = file;
    request.info = &info;
    request.page = static_cast<std::uint32_t>(c.number("page"));
    const std::int32_t result = fltInfo(&request);
    krnClose(file);
    seen.note("result", result);
    // After a failure only the result is recorded; the contents of info are not looked at.
    if (result != FLT_SUCCESS) return;
    seen.note("formatId", info.formatId);
    seen.note("width", info.width);
    seen.note("height", info.height);
    seen.note("bitsPerPixel", info.bitsPerPixel);
    seen.note("imageSize", info.imageSize);
    // strnlen stops at the size of the array, so a name that fills it without a closing zero is
    // still read within bounds.
    seen.noteBytes("compressionName", reinterpret_cast<const std::uint8_t*>(info.compressionName),
                   strnlen(info.compressionName, sizeof info.compressionName));
    seen.note("orientation", info.orientation);
    seen.note("colorOrder", info.colorOrder);
    seen.note("pageNumber", info.pageNumber);
    seen.note("pageCount", info.pageCount);
}

// Bands are collected in an Observation of their own, because they arrive during the load but are
// written after the result and the band count.
struct LoadCapture {
    Observation bands;
    std::int32_t bytesPerLine;
    std::int32_t width, bitsPerPixel;
    std::int32_t stop;
    std::int32_t count;
};

std::int32_t HOST_CALL captureBand(HostValue first, BitmapDescriptor*, std::uint8_t* band, std::int32_t flags,
                                   std::int32_t firstRow, std::int32_t rows, HostValue) {
    // The host value is the address of the LoadCapture in runLoad, turned into a number and back.
    // That object must live until fltLoad returns.
    auto* capture = reinterpret_cast<LoadCapture*>(first);
    const std::string key = "band " + std::to_string(capture->count) + " flags " + std::to_string(flags) +
                            " first " + std::to_string(firstRow) + " rows " + std::to_string(rows);
    Bytes pixels;
    for (std::int32_t r = 0; r < rows; ++r) {
        // Unused bits at the end of every row are cleared before recording. A 1-bit row of 37
        // pixels has 64 bits, so bits 37 to 63 become 0 and cannot cause a false difference.
        const Bytes row = winetest::pixelBits(band + static_cast<std::size_t>(r) * static_cast<std::size_t>(capture->bytesPerLine),
                                              static_cast<std::size_t>(capture->bytesPerLine), capture->width,
                                              capture->bitsPerPixel);
        pixels.insert(pixels.end(), row.begin(), row.end());
    }
    capture->bands.noteBytes(key, pixels.data(), pixels.size());
    ++capture->count;
    // Answers 0 to stop the load. The count already includes this band: with stop 1 the first call
    // sees 1 > 1, false, and goes on, the second sees 2 > 1 and stops.
    return capture->stop >= 0 && capture->count > capture->stop ? 0 : 1;
}

void runLoad(const Paths& paths, const Case& c, Observation& seen) {
    const bool named = c.text("file") != "-";
    const std::string path = (paths.fixtures / c.text("file")).string();
    const auto page = static_cast<std::uint32_t>(c.number("page"));
    // The host learns the row size from the information query.
    std::int32_t stride = 0, width = 0, bitsPerPixel = 0;
    // A null name gives -1 and skips the query, as does a file that does not open. The row size
    // then stays 0, and the load is still tried so that its own answer is recorded.
    const std::int32_t file = named ? krnOpen(path.c_str(), KRN_O_UNTRANSLATED, KRN_PERM_READ) : -1;
    if (file >= 0) {
        FileInfo info{};
        InfoRequest request{};
        request.file = file;
        request.info = &info;
        request.page = page;
        if (fltInfo(&request) == FLT_SUCCESS) {
            // captureBand steps through a band with this stride, so it has to match the row size
            // the module delivers.
            stride = bytesPerLine(info.width, info.bitsPerPixel);
            width = info.width;
            bitsPerPixel = info.bitsPerPixel;
        }
        krnClose(file);
    }
    BitmapDescriptor bitmap;
    // The pattern makes a palette field that was never written distinguishable from one set to 0;
    // both cases are told apart below.
    std::memset(&bitmap, kUntouched, sizeof bitmap);
    LoadCapture capture{{}, stride, width, bitsPerPixel, static_cast<std::int32_t>(c.number("stop")), 0};
    // The request receives only the pointer from path.c_str(), so path must outlive the call to
    // fltLoad.
    LoadRequest request = loadRequestFor(named ? path.c_str() : nullptr, &bitmap, captureBand, reinterpret_cast<HostValue>(&capture), page);
    const std::int32_t result = fltLoad(&request);
    seen.note("result", result);
    seen.note("bands", capture.count);
    seen.lines.insert(seen.lines.end(), capture.bands.lines.begin(), capture.bands.lines.end());
    seen.note("bitmap.orientation", bitmap.orientation);
    seen.note("bitmap.colorOrder", bitmap.colorOrder);
    if (bitmap.palette == kUntouchedWord) {
        seen.note("palette", "untouched");
    } else if (bitmap.palette == 0) {
        seen.note("palette", "none");
    } else {
        const std::int32_t size = kctlPaletteSize(bitmap.palette);
        // A size of zero or less gives an empty list, and the entries are not asked for. Each
        // entry takes 4 bytes.
        Bytes entries(static_cast<std::size_t>(size > 0 ? size : 0) * 4);
        if (size > 0) krnGetPaletteEntries(bitmap.palette, 0, size, entries.data());
        seen.noteBytes("palette", entries.data(), entries.size());
        // The palette is given back here, after its entries have been copied out.
        kctlFreePalette(bitmap.palette);
    }
}

struct SaveCapture {
    Observation* seen;
    const Bytes* source;
    std::int32_t stride;
    std::int32_t height;
    BitmapDescriptor* bitmap;
    std::vector<std::uint8_t> rows;
    HostColorTable table;
    std::int32_t begins, converts, ends;
};

// The save callbacks find their SaveCapture through this pointer, not through a host value. It is
// set just before the work in runSave and cleared after it, so only one save can run at a time.
SaveCapture* activeSave = nullptr;

std::int32_t HOST_CALL beginConversion(BitmapDescriptor* bitmap, HostValue* state, std::int32_t bitsPerPixel,
                                       std::uint32_t* flags, std::uint8_t** rowBuffer, std::int32_t rowsPerBand,
                                       HostValue, HostValue, HostColorTable** colorTable) {
    SaveCapture& s = *activeSave;
    ++s.begins;
    s.seen->note("begin bpp " + std::to_string(bitsPerPixel) + " rowsPerBand " + std::to_string(rowsPerBand) +
                     " orientation " + std::to_string(bitmap->orientation) + " flags",
                 static_cast<long long>(*flags));
    // The row buffer belongs to the capture, which keeps it alive through all the conversion calls
    // until the save returns. At least one row is provided even if the module asks for none.
    s.rows.assign(static_cast<std::size_t>(s.stride) * static_cast<std::size_t>(rowsPerBand > 0 ? rowsPerBand : 1), 0);
    *state = 0x600D;
    *rowBuffer = s.rows.data();
    // A value that is neither 0 nor likely to be missed, so reserved bytes that found their way
    // into the saved file would be visible there.
    std::memset(s.table.reserved, 0xEE, sizeof s.table.reserved);
    // The colour table is the start of the source. The smaller of the two sizes is copied, so a
    // short source is not read past its end.
    std::memcpy(s.table.entries, s.source->data(), std::min<std::size_t>(s.source->size(), sizeof s.table.entries));
    *colorTable = &s.table;
    return 1;
}

std::int32_t HOST_CALL convertRows(BitmapDescriptor* bitmap, HostValue, std::uint8_t* rowBuffer,
                                   std::int32_t firstRow, std::int32_t rowsPerBand, std::uint32_t flags, HostValue,
                                   HostValue, HostColorTable*) {
    SaveCapture& s = *activeSave;
    ++s.converts;
    s.seen->note("convert first " + std::to_string(firstRow) + " rows " + std::to_string(rowsPerBand) +
                     " orientation " + std::to_string(bitmap->orientation) + " flags",
                 static_cast<long long>(flags));
    // The last band may ask for more rows than are left. With 5 rows in all, a band of 4 starting
    // at row 4 gets one row, and the rest of the buffer is not touched.
    for (std::int32_t r = 0; r < rowsPerBand && firstRow + r < s.height; ++r) {
        // Rows follow the 1024-byte colour table. At a stride of 40, row 2 begins at 1024 + 80 =
        // 1104.
        const std::size_t from = 1024 + static_cast<std::size_t>(firstRow + r) * static_cast<std::size_t>(s.stride);
        if (from + static_cast<std::size_t>(s.stride) <= s.source->size()) {
            std::memcpy(rowBuffer + static_cast<std::size_t>(r) * static_cast<std::size_t>(s.stride),
                        s.source->data() + from, static_cast<std::size_t>(s.stride));
        }
    }
    return 1;
}

std::int32_t HOST_CALL endConversion(BitmapDescriptor*, HostValue*, std::uint32_t*, std::uint8_t**,
                                     HostColorTable**) {
    // Counts the call and frees nothing, since the buffer and the table are part of the capture.
    ++activeSave->ends;
    return 1;
}

void runSave(const Paths& paths, const Case& c, Observation& seen) {
    const bool named = c.text("target") != "-";
    const fs::path target = paths.work / (named ? c.text("target") : std::string("unnamed"));
    if (named) copyInitial(paths, c, target);
    const auto width = static_cast<std::int32_t>(c.number("width"));
    const auto height = static_cast<std::int32_t>(c.number("height"));
    const auto depth = static_cast<std::int32_t>(c.number("depth"));
    // main writes this file before any case runs, with the width, height, depth and seed of the
    // same case.
    const Bytes source = winetest::readBytes((paths.sources / c.text("source")).string());

    BitmapDescriptor bitmap;
    std::memset(&bitmap, 0, sizeof bitmap);
    bitmap.width = width;
    bitmap.height = height;
    bitmap.bitsPerPixel = static_cast<std::int32_t>(c.number("bitmapBpp"));
    bitmap.orientation = static_cast<std::int32_t>(c.number("orientation"));
    // The stride comes from the depth to write, not from the bitmap's own depth. A 16-pixel bitmap
    // of 8 bits saved at 4 bits therefore hands over rows of 8 bytes.
    SaveCapture capture{&seen, &source, bytesPerLine(width, depth), height, &bitmap, {}, {}, 0, 0, 0};
    activeSave = &capture;

    const std::string name = target.string();
    SaveRequest request{};
    request.fileName = named ? name.c_str() : nullptr;
    request.bitmap = &bitmap;
    request.bitsPerPixel = depth;
    request.formatId = static_cast<std::int32_t>(c.number("format"));
    request.flags = static_cast<std::uint32_t>(c.number("flags"));
    request.value14 = 0x1414;
    request.value18 = 0x1818;
    request.placementFlags = static_cast<std::uint32_t>(c.number("placement"));
    request.placementPage = static_cast<std::uint32_t>(c.number("placePage"));
    setSaveRequestCallbacks(request, beginConversion, endConversion, convertRows);
    const std::int32_t result = fltSave(&request);
    // The capture is a local object, so the pointer to it must not stay behind once the save is
    // over.
    activeSave = nullptr;
    seen.note("result", result);
    // Read back from the request after the call, so a change made to the flags during the save is
    // part of the record.
    seen.note("flags", static_cast<long long>(request.flags));
    seen.note("calls", std::to_string(capture.begins) + " " + std::to_string(capture.converts) + " " +
                           std::to_string(capture.ends));
    seen.note("bitmap.orientation", bitmap.orientation);
    // Recorded after refused saves as well, which shows whether a file that was already there kept
    // its bytes.
    if (named) winetest::noteFile(seen, target.string());
}

void runDelete(const Paths& paths, const Case& c, Observation& seen) {
    const fs::path target = paths.work / c.text("target");
    copyInitial(paths, c, target);
    const std::string name = target.string();
    DeletePageRequest request{};
    request.fileName = name.c_str();
    request.page = static_cast<std::int32_t>(c.number("page"));
    seen.note("result", fltDeletePage(&request));
    // The whole file is recorded, also when the deletion was refused, so an unwanted change to it
    // would show.
    winetest::noteFile(seen, target.string());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: wine_reference <folder>\n");
        return 2;
    }
    const fs::path root = argv[1];
    const Paths paths{root / "fixtures", root / "sources", root / "expected", root / "work"};
    // Everything under the given folder is deleted first, so it must be a folder kept for this
    // purpose. Old results cannot mix with new ones this way.
    fs::remove_all(root);
    for (const fs::path& dir : {paths.fixtures, paths.sources, paths.expected, paths.work}) fs::create_directories(dir);

    for (const Fixture& f : fixtures()) winetest::writeBytes((paths.fixtures / f.name).string(), f.bytes);
    const std::vector<Case> list = cases();
    std::vector<std::string> manifest;
    // All sources are written before the first case runs, because runSave reads them from disk.
    for (const Case& c : list) {
        if (c.kind == "save") {
            winetest::writeBytes((paths.sources / c.text("source")).string(),
                                 saveSource(static_cast<std::int32_t>(c.number("width")),
                                            static_cast<std::int32_t>(c.number("height")),
                                            static_cast<std::int32_t>(c.number("depth")),
                                            static_cast<std::uint32_t>(c.number("seed"))));
        }
        manifest.push_back(winetest::caseLine(c));
    }

    int failures = 0;
    for (const Case& c : list) {
        // Taken anew for each case, so a block or handle left behind is charged to the case that
        // left it and not to those after it.
        const std::int32_t blocks = kctlLiveBlocks();
        const std::int32_t handles = kctlOpenHandles();
        Observation seen;
        if (c.kind == "info") runInfo(paths, c, seen);
        if (c.kind == "load") runLoad(paths, c, seen);
        if (c.kind == "save") runSave(paths, c, seen);
        if (c.kind == "delete") runDelete(paths, c, seen);
        // A leak is counted and the run goes on, so the remaining results are still written.
        if (kctlLiveBlocks() != blocks || kctlOpenHandles() != handles) {
            std::fprintf(stderr, "%s: kernel blocks or handles left behind\n", c.name.c_str());
            ++failures;
        }
        winetest::writeLines((paths.expected / (c.name + ".txt")).string(), seen.lines);
        // front() needs at least one line. Each runner notes one, so a new kind of case must bring
        // a runner that does the same.
        std::printf("%-36s %s\n", c.name.c_str(), seen.lines.front().c_str());
    }
    // The closing line carries the number of cases, by which a reader can tell a complete list
    // from one cut short.
    manifest.push_back("end " + std::to_string(list.size()));
    winetest::writeLines((root / "cases.txt").string(), manifest);
    // The exit code reports leaks only. The results themselves are left in the expected folder for
    // comparison.
    return failures == 0 ? 0 : 1;
}
