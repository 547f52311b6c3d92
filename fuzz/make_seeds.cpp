// Writes a seed corpus for the fuzz targets: small files of the shapes the
// module reads (depths, HAM, masking, packing, multi-page files) into
// DIR/info_load, packed rows with their row length into DIR/unpack,
// multi-page files the module saved itself behind page operations into
// DIR/pages, and rows to pack into DIR/byterun1_roundtrip. Files of
// CORPUS_DIR, when given, become single pages of multi-page seeds too.
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fuzz/input_layout.h"
#include "host/entry_points.h"
#include "tests/support/anim_builder.h"
#include "tests/support/deep_builder.h"
#include "tests/support/ilbm_builder.h"
#include "tests/support/rgfx_builder.h"
#include "tests/support/test_host.h"

using namespace ilbmtest;
using fuzzinput::pageOperations;
using fuzzinput::unpackInput;

namespace {

void save(const std::filesystem::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<Rgb> ramp(std::size_t count) {
    std::vector<Rgb> colors;
    for (std::size_t i = 0; i < count; ++i)
        colors.push_back({static_cast<std::uint8_t>(i * 37), static_cast<std::uint8_t>(i * 11),
                          static_cast<std::uint8_t>(255 - i)});
    return colors;
}

// Pixels with runs and changes, so packed rows hold both packet kinds.
Image patterned(std::uint32_t width, std::uint32_t height, std::uint32_t planes, std::uint8_t compression) {
    Image img = image(width, height, planes);
    img.compression = compression;
    const std::uint32_t mask = planes >= 32 ? 0xFFFFFFFFu : (1u << planes) - 1u;
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x)
            img.pixels[y * width + x] = (x < width / 2 ? y : x * 7 + y * 3) & mask;
    return img;
}

struct Seed {
    std::string name;
    Bytes bytes;
};

std::vector<Seed> fileSeeds() {
    std::vector<Seed> seeds;
    Image mono = patterned(16, 4, 1, 0);
    seeds.push_back({"mono_plain", mono.file()});

    Image indexed = patterned(33, 5, 4, 1);
    indexed.colors = ramp(16);
    seeds.push_back({"indexed4_packed", indexed.file()});

    seeds.push_back({"gray8_plain", patterned(20, 3, 8, 0).file()});
    seeds.push_back({"gray5_packed", patterned(17, 3, 5, 1).file()});
    seeds.push_back({"deep24_packed", patterned(9, 3, 24, 1).file()});
    seeds.push_back({"deep12_plain", patterned(8, 2, 12, 0).file()});

    Image ham6 = patterned(24, 3, 6, 1);
    ham6.colors = ramp(16);
    ham6.mode = 0x800;
    seeds.push_back({"ham6_cmap_packed", ham6.file()});

    Image ham8 = patterned(18, 3, 8, 0);
    ham8.mode = 0x800;
    seeds.push_back({"ham8_gray_plain", ham8.file()});

    Image masked = patterned(40, 3, 3, 1);
    masked.masking = 1;
    masked.colors = ramp(8);
    seeds.push_back({"masked3_packed", masked.file()});

    Image transparent = patterned(12, 2, 2, 0);
    transparent.masking = 2;
    transparent.colors = ramp(4);
    seeds.push_back({"transparent2_plain", transparent.file()});

    // Lower-case ids, an odd chunk before the header, a chunk the reader skips.
    Image odd = patterned(10, 2, 2, 0);
    seeds.push_back({"odd_chunks",
                     form("ILBM", {chunk("ANNO", {'h', 'i', '!'}), bmhd(10, 2, 2), cmap(ramp(4)),
                                   chunk("DPI ", {0, 72, 0, 72}), chunk("body", odd.bodyData())})});

    Image wide = patterned(300, 2, 1, 1);
    seeds.push_back({"wide_packed", wide.file()});

    Image second = patterned(8, 2, 3, 1);
    second.colors = ramp(8);
    Image third = patterned(5, 1, 24, 0);
    seeds.push_back({"cat_three", cat({mono.file(), second.file(), form("8SVX", {chunk("VHDR", Bytes(20, 0))}),
                                       third.file()})});
    seeds.push_back({"cat_ham", cat({ham6.file(), indexed.file()})});

    // Extra-Half-Brite, chunky PBM and contiguous ACBM images.
    Image halfBrite = patterned(23, 3, 6, 1);
    halfBrite.colors = ramp(32);
    halfBrite.mode = 0x80;
    seeds.push_back({"ehb_packed", halfBrite.file()});
    Image chunky = patterned(13, 3, 8, 1);
    chunky.colors = ramp(256);
    seeds.push_back({"pbm_packed_odd", chunky.chunkyFile()});
    chunky.compression = 0;
    seeds.push_back({"pbm_plain_odd", chunky.chunkyFile()});
    Image contiguous = patterned(19, 3, 5, 0);
    contiguous.colors = ramp(32);
    seeds.push_back({"acbm5", contiguous.contiguousFile()});
    seeds.push_back({"acbm_ham6", ham6.contiguousFile()});
    seeds.push_back({"cat_with_pbm", cat({chunky.chunkyFile(), mono.file()})});

    // Per-line palettes, each form, and CMYK colour maps.
    Image lines = patterned(19, 6, 4, 3);
    lines.colors = ramp(16);
    lines.compression = 1;
    const auto pchgImage = [&](bool big, bool compressed) {
        Pchg p;
        p.big = big;
        p.compressed = compressed;
        p.startLine = 1;
        p.lineCount = 6;
        p.minReg = 0;
        p.maxReg = 31;
        p.lines = {{0, {{1, 15, 0, 0}, {17, 0, 9, 0}}}, {2, {{3, 1, 2, 3}}}, {4, {{1, 0, 0, 15}, {2, 8, 8, 8}}}};
        Image img = lines;
        img.extra = {pchg(p)};
        return img.file();
    };
    seeds.push_back({"pchg12_plain", pchgImage(false, false)});
    seeds.push_back({"pchg12_huffman", pchgImage(false, true)});
    seeds.push_back({"pchg32_plain", pchgImage(true, false)});
    seeds.push_back({"pchg32_huffman", pchgImage(true, true)});
    std::vector<std::vector<std::uint16_t>> tables;
    for (std::uint16_t t = 0; t < 6; ++t) {
        std::vector<std::uint16_t> table;
        for (std::uint16_t i = 0; i < 32; ++i) table.push_back(static_cast<std::uint16_t>((t * 0x123 + i * 0x351) & 0xFFF));
        tables.push_back(table);
    }
    Image shamImage = ham6;
    shamImage.extra = {sham(tables)};
    seeds.push_back({"sham", shamImage.file()});
    Image laced = ham6;
    laced.mode = 0x804;
    laced.extra = {sham({tables[0], tables[1]})};
    seeds.push_back({"sham_interlaced", laced.file()});
    Image ctblImage = lines;
    ctblImage.extra = {colourTables("CTBL", tables)};
    seeds.push_back({"ctbl32", ctblImage.file()});
    Image beamImage = lines;
    beamImage.extra = {colourTables("BEAM", {tables[0], tables[1]})};
    seeds.push_back({"beam16", beamImage.file()});
    Image cmykImage = patterned(11, 3, 8, 2);
    cmykImage.extra = {cmyk({{0, 0, 0, 0}, {255, 0, 0, 0}, {0, 180, 184, 21}, {85, 0, 23, 79}})};
    seeds.push_back({"cmyk8", cmykImage.file()});
    Image ham5 = patterned(21, 3, 5, 4);
    ham5.colors = ramp(16);
    ham5.mode = 0x800;
    seeds.push_back({"ham5_packed", [&] { ham5.compression = 1; return ham5.file(); }()});

    // Files missing their final pad byte (a form and a multi-page file), an
    // empty chunk after the pages, CAMG chunks of other lengths, and a BODY
    // shorter than its rows with a chunk after it.
    Bytes oddForm;
    appendId(oddForm, "ILBM");
    append(oddForm, indexed.chunks());
    append(oddForm, chunk("ANNO", {'x'}, false));
    seeds.push_back({"form_without_pad", chunk("FORM", oddForm, false)});
    Bytes oddCat;
    appendId(oddCat, "ILBM");
    append(oddCat, mono.file());
    append(oddCat, chunk("FORM", oddForm, false));
    seeds.push_back({"cat_without_pad", chunk("CAT ", oddCat, false)});
    Bytes emptyChunkAfter;
    appendId(emptyChunkAfter, "ILBM");
    append(emptyChunkAfter, mono.file());
    append(emptyChunkAfter, indexed.file());
    append(emptyChunkAfter, Bytes(8, 0));
    seeds.push_back({"cat_empty_chunk_after", chunk("CAT ", emptyChunkAfter)});
    const Bytes hamBody = chunk("BODY", ham6.bodyData());
    for (const std::size_t length : {std::size_t{0}, std::size_t{2}, std::size_t{8}}) {
        Bytes mode(length, 0);
        if (length >= 4) mode[2] = 0x08;
        seeds.push_back({"camg_" + std::to_string(length) + "_bytes",
                         form("ILBM", {bmhd(24, 3, 6, 0, 1), chunk("CAMG", mode), cmap(ramp(16)), hamBody})});
    }
    Bytes shortBody = indexed.bodyData();
    shortBody.resize(shortBody.size() / 2);
    seeds.push_back({"body_short_then_chunk",
                     form("ILBM", {bmhd(33, 5, 4, 0, 1), cmap(ramp(16)), chunk("BODY", shortBody),
                                   chunk("ANNO", Bytes(200, 0x21))})});
    return seeds;
}

// Animations (every delta method, a frame's own CMAP, a whole-BODY frame,
// nested groups, HAM, a later frame's per-line palette), DEEP in its layouts and compressions, RGB8, RGBN.
std::vector<Seed> formSeeds() {
    std::vector<Seed> seeds;
    Image first = patterned(32, 6, 3, 1);
    first.colors = ramp(8);
    auto picture = [&](std::uint32_t shift) {
        std::vector<std::uint32_t> p = first.pixels;
        for (std::size_t i = 0; i < p.size(); ++i) p[i] = (p[i] + (i % 5 == 0 ? shift : 0)) & 7;
        return p;
    };
    std::vector<AnimStep> steps;
    steps.push_back({picture(1), 5, 0, 0, {}});
    steps.push_back({picture(2), 5, ANHD_XOR_BIT, 0, {}});
    steps.push_back({picture(3), 7, 0, 1, {}});
    steps.push_back({picture(4), 7, ANHD_LONG, 0, {}});
    steps.push_back({picture(5), 8, 0, 0, ramp(8)});
    steps.push_back({picture(6), 8, ANHD_LONG | ANHD_XOR_BIT, 0, {}});
    steps.push_back({picture(7), 0, 0, 0, {}});
    const std::vector<Bytes> frames = animFrames(first, steps);
    seeds.push_back({"anim_methods", anim(frames)});
    seeds.push_back({"anim_nested", anim({frames[0], frames[1], anim({frames[2], frames[3]}), frames[4]})});
    Image ham = patterned(24, 4, 6, 0);
    ham.colors = ramp(16);
    ham.mode = 0x800;
    std::vector<std::uint32_t> hamNext = ham.pixels;
    for (std::size_t i = 0; i < hamNext.size(); i += 3) hamNext[i] ^= 0x21;
    seeds.push_back({"anim_ham6", anim(animFrames(ham, {{hamNext, 5, 0, 0, {}}, {ham.pixels, 5, 0, 0, {}}}))});
    // A later frame with a per-line palette of its own.
    std::vector<Bytes> lined = animFrames(first, {steps[0], steps[1]});
    Pchg changes;
    changes.lineCount = 6;
    changes.lines = {{1, {{2, 15, 0, 0}}}, {4, {{5, 0, 15, 0}}}};
    append(lined[1], pchg(changes));
    const auto length = static_cast<std::uint32_t>(lined[1].size() - 8);
    for (int i = 0; i < 4; ++i) lined[1][4 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(length >> (24 - 8 * i));
    seeds.push_back({"anim_frame_pchg", anim(lined)});

    DeepImage deep;
    deep.width = 7;
    deep.height = 3;
    deep.elements = {{DEEP_R, 8}, {DEEP_G, 8}, {DEEP_B, 8}};
    for (std::uint32_t i = 0; i < 7 * 3 * 3; ++i) deep.pixels.push_back(static_cast<std::uint8_t>(i % 9 < 4 ? 5 : i));
    seeds.push_back({"deep_rgb_plain", deep.file()});
    deep.compression = 1;
    seeds.push_back({"deep_rgb_packed", deep.file()});
    deep.compression = 5;
    for (std::size_t i = 0; i < deep.pixels.size(); ++i) deep.pixels[i] = static_cast<std::uint8_t>(i % 7);
    seeds.push_back({"deep_rgb_tvdc", deep.file()});
    deep.compression = 1;
    deep.elements = {{DEEP_A, 8}, {DEEP_B, 8}, {DEEP_G, 8}, {DEEP_R, 8}};
    deep.pixels.resize(7 * 3 * 4, 0x40);
    deep.displayWidth = 320;
    deep.displayHeight = 200;
    seeds.push_back({"deep_abgr_packed_dloc", deep.file()});
    deep.compression = 0;
    deep.elements = {{DEEP_R, 16}, {DEEP_G, 16}, {DEEP_B, 16}, {DEEP_A, 16}};
    deep.pixels.resize(7 * 3 * 8, 0x81);
    seeds.push_back({"deep_rgba16_plain", deep.file()});

    std::vector<std::uint32_t> colours(20 * 5);
    for (std::size_t i = 0; i < colours.size(); ++i) colours[i] = i < 40 ? 0x10E0F0 : static_cast<std::uint32_t>(i * 0x030507);
    seeds.push_back({"rgb8", runPixelFile(false, 20, 5, runPixelBody(false, colours))});
    seeds.push_back({"rgbn", runPixelFile(true, 20, 5, runPixelBody(true, colours))});

    RgfxImage rgfx;
    rgfx.width = 5;
    rgfx.height = 3;
    rgfx.colors = ramp(256);
    rgfx.tableFlags = 1;
    rgfx.transparent = 4;
    for (std::uint32_t i = 0; i < 5 * 3; ++i) rgfx.pixels.push_back(static_cast<std::uint8_t>(i * 17));
    rgfx.extraChunks = {chunk("RFLG", Bytes(8, 0)), chunk("ANNO", Bytes{'r', 'g', 'f'})};
    seeds.push_back({"rgfx_chunky", rgfx.file()});
    // Its FORM length leaving out the last chunks, as a writer of it does.
    Bytes shortLength = rgfx.file();
    shortLength[7] = static_cast<std::uint8_t>(shortLength[7] - 20);
    seeds.push_back({"rgfx_chunky_short_length", shortLength});
    rgfx.bitmapType = 2;
    rgfx.depth = rgfx.pixelBits = 24;
    rgfx.pixels.resize(5 * 3 * 3, 0x5A);
    seeds.push_back({"rgfx_triples", rgfx.file()});
    return seeds;
}

std::vector<Seed> unpackSeeds() {
    std::vector<Seed> seeds;
    Bytes row;
    for (int i = 0; i < 40; ++i) row.push_back(static_cast<std::uint8_t>(i < 20 ? 7 : i));
    Bytes twoRows = packRuns(row);
    append(twoRows, packLiterals(row, 13));
    seeds.push_back({"runs_and_literals", unpackInput(40, 4, 10, twoRows)});
    seeds.push_back({"one_literal", unpackInput(40, 1, 40, packLiterals(row))});
    seeds.push_back({"long_run", unpackInput(128, 8, 16, {0x81, 7})});
    seeds.push_back({"noop_between", unpackInput(4, 2, 2, {0xFF, 1, 0x80, 0x01, 2, 3})});
    seeds.push_back({"masked_one_plane", unpackInput(1600, 1, 800, packLiterals(Bytes(1600, 0x5A), 123))});
    seeds.push_back({"empty_row", unpackInput(0, 1, 2, {0x00, 9})});
    return seeds;
}

// Saves one page through the module (fltSave, the tests' host) onto `path`.
void savePage(const std::string& path, std::int32_t width, std::int32_t height, std::int32_t bitsPerPixel,
              std::int32_t formatId, std::uint32_t seed) {
    HostBitmap bitmap = makeBitmap(width, height, bitsPerPixel,
                                   randomPixels(static_cast<std::size_t>(width * height), bitsPerPixel, seed));
    TestHost host;
    host.colors = randomColors(256, seed);
    SaveOptions options;
    options.formatId = formatId;
    if (saveBitmap(path, bitmap, host, options) != 1) {
        std::fprintf(stderr, "make_seeds: the module did not save %s\n", path.c_str());
        std::exit(1);
    }
}

std::vector<Seed> pageSeeds(const std::filesystem::path& scratch, const std::filesystem::path& corpus) {
    constexpr std::uint8_t kDelete = 0, kAppend = 1, kReplace = 2, kInsert = 3;
    const std::string path = (scratch / "pages.iff").string();
    std::filesystem::remove(path);
    savePage(path, 16, 3, 1, FMT_ILBM_CAT, 1);
    const Bytes one = readFile(path);
    savePage(path, 21, 2, 4, FMT_ILBM_CAT, 2);
    savePage(path, 7, 2, 24, FMT_ILBM_CAT, 3);
    const Bytes three = readFile(path);
    std::filesystem::remove(path);
    savePage(path, 30, 4, 8, FMT_ILBM, 4);
    const Bytes single = readFile(path);
    std::filesystem::remove(path);

    // Members that are no pages, and a page the save side does not write.
    Image ham = patterned(24, 2, 6, 1);
    ham.colors = ramp(16);
    ham.mode = 0x800;
    const Bytes mixed = cat({single, form("8SVX", {chunk("VHDR", Bytes(20, 0))}), ham.file(), chunk("JUNK", {1, 2, 3})});

    std::vector<Seed> seeds;
    const auto add = [&](const char* name, const Bytes& ops, const Bytes& file) {
        Bytes bytes = ops;
        append(bytes, file);
        seeds.push_back({name, bytes});
    };
    add("empty_append", pageOperations({{kAppend, 0, 9 * 2 + 3, 10}}), cat({}));
    add("one_delete", pageOperations({{kDelete, 1, 0, 0}}), one);
    add("one_replace", pageOperations({{kReplace, 1, 9 * 1 + 8, 5}}), one);
    add("three_delete_2", pageOperations({{kDelete, 2, 0, 0}}), three);
    add("three_replace_2", pageOperations({{kReplace, 2, 9 * 3 + 4, 17}}), three);
    add("three_insert_1", pageOperations({{kInsert | 8, 1, 9 * 2 + 0, 33}}), three);
    add("three_mixed", pageOperations({{kInsert, 0, 9 * 1 + 7, 2}, {kDelete, 0xFF, 0, 0}, {kReplace, 0x7F, 9 * 4 + 5, 40}}),
        three);
    add("mixed_members", pageOperations({{kReplace, 2, 9 * 2 + 2, 12}, {kDelete, 1, 0, 0}}), mixed);
    if (std::filesystem::is_directory(corpus)) {
        for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
            // Small ones only: every byte of a seed is moved on each page operation.
            if (entry.path().extension() != ".iff" || entry.file_size() > 40000) continue;
            add(("corpus_" + entry.path().stem().string()).c_str(),
                pageOperations({{kInsert, 1, 9 * 3 + 3, 20}, {kDelete, 2, 0, 0}}), cat({readFile(entry.path().string())}));
        }
    }
    return seeds;
}

std::vector<Seed> roundTripSeeds() {
    std::vector<Seed> seeds;
    Bytes rows{3, 8, 4};
    for (int i = 0; i < 96; ++i) rows.push_back(static_cast<std::uint8_t>(i % 24 < 12 ? 0 : i * 13));
    seeds.push_back({"four_rows", rows});
    Bytes distinct{0, 1, 2};
    for (int i = 0; i < 300; ++i) distinct.push_back(static_cast<std::uint8_t>(i * 7 + 1));
    seeds.push_back({"long_literals", distinct});
    // Runs of 128, 129 and 130, a literal of 127 then a pair at the end.
    seeds.push_back({"expanded_runs", {4 | 1, 24, 40, 9, 127, 8, 128, 7, 129, 1, 0, 2, 0, 5, 1}});
    seeds.push_back({"pair_at_end", {0, 1, 2, 'W', 'X', 'X', 'Y', 'Y'}});
    return seeds;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: %s DIR [CORPUS_DIR]\n", argv[0]);
        return 2;
    }
    const std::filesystem::path root(argv[1]);
    const std::filesystem::path corpus(argc == 3 ? argv[2] : "");
    for (const char* dir : {"info_load", "unpack", "pages", "byterun1_roundtrip"})
        std::filesystem::create_directories(root / dir);
    for (const Seed& s : fileSeeds()) save(root / "info_load" / (s.name + ".iff"), s.bytes);
    for (const Seed& s : formSeeds()) save(root / "info_load" / (s.name + ".iff"), s.bytes);
    for (const Seed& s : unpackSeeds()) save(root / "unpack" / (s.name + ".bin"), s.bytes);
    for (const Seed& s : pageSeeds(root, corpus)) save(root / "pages" / (s.name + ".bin"), s.bytes);
    for (const Seed& s : roundTripSeeds()) save(root / "byterun1_roundtrip" / (s.name + ".bin"), s.bytes);
    return 0;
}
