#include <spng.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>

#include "tool/failure.h"
#include "tool/image_input.h"

InputKind sniffImage(const std::vector<std::uint8_t>& b) {
    static const std::uint8_t pngSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    if (b.size() >= 8 && std::memcmp(b.data(), pngSignature, 8) == 0) return InputKind::Png;
    if (b.size() >= 2 && b[0] == 'P' && (b[1] == '5' || b[1] == '6' || b[1] == '7')) return InputKind::Netpbm;
    return InputKind::Other;
}

namespace {

// Reads straight into the vector, which grows by doubling from `expected`
// bytes (the file's size when it is known).
std::vector<std::uint8_t> readStream(std::FILE* file, const std::string& name, std::size_t limit,
                                     std::size_t expected) {
    std::vector<std::uint8_t> data(std::min(limit, std::max<std::size_t>(expected + 1, 65536)));
    std::size_t used = 0;
    while (used < limit) {
        if (used == data.size()) data.resize(std::min(limit, 2 * data.size()));
        const std::size_t want = data.size() - used;
        const std::size_t got = std::fread(data.data() + used, 1, want, file);
        used += got;
        if (got < want) break;
    }
    if (std::ferror(file)) fail(name + ": cannot be read: " + std::strerror(errno));
    data.resize(used);
    return data;
}

std::vector<std::uint8_t> readPrefix(const std::string& path, std::size_t limit) {
    if (path == "-") return readStream(stdin, "standard input", limit, 0);
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), std::fclose);
    if (!file) fail(path + ": cannot open the file: " + std::strerror(errno));
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    return readStream(file.get(), path, limit, ec ? 0 : static_cast<std::size_t>(size));
}

}  // namespace

std::vector<std::uint8_t> readFileStart(const std::string& path, std::size_t count) {
    return readPrefix(path, count);
}

std::vector<std::uint8_t> readWholeFile(const std::string& path) { return readPrefix(path, SIZE_MAX); }

ByteBlock readInputFile(const std::string& path) {
    if (path != "-") {
        std::optional<ByteBlock> mapped = ByteBlock::mapFile(path);
        if (mapped) return std::move(*mapped);
    }
    return ByteBlock(readWholeFile(path));
}

Picture decodePng(const ByteBlock& bytes, const std::string& name) {
    std::unique_ptr<spng_ctx, void (*)(spng_ctx*)> ctx(spng_ctx_new(0), spng_ctx_free);
    if (!ctx) fail(name + ": not enough memory to read the PNG");
    const auto check = [&](int ret) {
        if (ret != 0) fail(name + ": not a readable PNG file: " + spng_strerror(ret));
    };
    check(spng_set_png_buffer(ctx.get(), bytes.data(), bytes.size()));
    spng_ihdr ihdr{};
    check(spng_get_ihdr(ctx.get(), &ihdr));
    const std::uint64_t pixels = std::uint64_t{ihdr.width} * ihdr.height;
    if (pixels > MAX_INPUT_PIXELS)
        fail(name + ": the image is " + std::to_string(ihdr.width) + " x " + std::to_string(ihdr.height) +
             " pixels, too many for the tool to convert in memory");

    Picture picture;
    picture.width = static_cast<std::int32_t>(ihdr.width);
    picture.height = static_cast<std::int32_t>(ihdr.height);
    if (ihdr.color_type == SPNG_COLOR_TYPE_INDEXED) {
        spng_plte plte{};
        check(spng_get_plte(ctx.get(), &plte));
        for (std::uint32_t i = 0; i < plte.n_entries; ++i)
            picture.palette.push_back({plte.entries[i].red, plte.entries[i].green, plte.entries[i].blue});
        std::size_t size = 0;
        check(spng_decoded_image_size(ctx.get(), SPNG_FMT_PNG, &size));
        std::vector<std::uint8_t> packed(size);
        check(spng_decode_image(ctx.get(), packed.data(), size, SPNG_FMT_PNG, 0));
        picture.kind = PictureKind::Indexed;
        picture.pixels.resize(static_cast<std::size_t>(pixels));
        std::uint8_t* const indices = picture.pixels.data();
        const std::size_t depth = ihdr.bit_depth;
        const std::size_t rowBytes = size / ihdr.height;
        for (std::size_t y = 0; y < ihdr.height; ++y) {
            const std::uint8_t* row = &packed[y * rowBytes];
            for (std::size_t x = 0; x < ihdr.width; ++x) {
                const std::size_t bit = x * depth;
                const unsigned value = (row[bit >> 3] >> (8 - depth - (bit & 7))) & ((1u << depth) - 1);
                indices[y * ihdr.width + x] = static_cast<std::uint8_t>(value);
            }
        }
        return picture;
    }
    std::size_t size = 0;
    check(spng_decoded_image_size(ctx.get(), SPNG_FMT_RGB8, &size));
    picture.kind = PictureKind::Rgb;
    picture.pixels.resize(size);
    check(spng_decode_image(ctx.get(), picture.pixels.data(), size, SPNG_FMT_RGB8, 0));
    return picture;
}
