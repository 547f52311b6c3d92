// Writes a seed corpus for the fuzz targets: small files of the shapes the
// module reads (depths, HAM, masking, packing, multi-page files) into
// DIR/info_load, and packed rows with their row length into DIR/unpack.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/ilbm_builder.h"

using namespace ilbmtest;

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
    const char* name;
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
    return seeds;
}

Bytes unpackSeed(std::uint16_t length, std::uint8_t bitsPerPixel, std::uint16_t planeRowBytes, const Bytes& stream) {
    Bytes out{static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length), bitsPerPixel,
              static_cast<std::uint8_t>(planeRowBytes >> 8), static_cast<std::uint8_t>(planeRowBytes)};
    append(out, stream);
    return out;
}

std::vector<Seed> unpackSeeds() {
    std::vector<Seed> seeds;
    Bytes row;
    for (int i = 0; i < 40; ++i) row.push_back(static_cast<std::uint8_t>(i < 20 ? 7 : i));
    Bytes twoRows = packRuns(row);
    append(twoRows, packLiterals(row, 13));
    seeds.push_back({"runs_and_literals", unpackSeed(40, 4, 10, twoRows)});
    seeds.push_back({"one_literal", unpackSeed(40, 1, 40, packLiterals(row))});
    seeds.push_back({"long_run", unpackSeed(128, 8, 16, {0x81, 7})});
    seeds.push_back({"noop_between", unpackSeed(4, 2, 2, {0xFF, 1, 0x80, 0x01, 2, 3})});
    seeds.push_back({"masked_one_plane", unpackSeed(1600, 1, 800, packLiterals(Bytes(1600, 0x5A), 123))});
    seeds.push_back({"empty_row", unpackSeed(0, 1, 2, {0x00, 9})});
    return seeds;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
        return 2;
    }
    const std::filesystem::path root(argv[1]);
    std::filesystem::create_directories(root / "info_load");
    std::filesystem::create_directories(root / "unpack");
    for (const Seed& s : fileSeeds()) save(root / "info_load" / (std::string(s.name) + ".iff"), s.bytes);
    for (const Seed& s : unpackSeeds()) save(root / "unpack" / (std::string(s.name) + ".bin"), s.bytes);
    return 0;
}
