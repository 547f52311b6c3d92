#include <fcntl.h>
#include <spng.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <memory>

#include "tool/base/failure.h"
#include "tool/images/image_input.h"

namespace ilbmtool {

InputKind sniffImage(const std::vector<std::uint8_t>& b) {
    static const std::uint8_t pngSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    if (b.size() >= 8 && std::memcmp(b.data(), pngSignature, 8) == 0) return InputKind::Png;
    if (b.size() >= 2 && b[0] == 'P' && (b[1] == '5' || b[1] == '6' || b[1] == '7')) return InputKind::Netpbm;
    return InputKind::Other;
}

std::vector<std::uint8_t> readFileStart(const std::string& path, std::size_t count) {
    // A regular file's first bytes in one small read: a batch asks this of
    // every input, and the stream reads a whole buffer. Anything else, or
    // any trouble, goes through the stream, which says what is wrong.
    if (path != "-") {
        const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd >= 0) {
            struct stat st {};
            std::vector<std::uint8_t> bytes(count);
            const ssize_t got = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? ::pread(fd, bytes.data(), count, 0) : -1;
            ::close(fd);
            if (got >= 0 && (static_cast<std::size_t>(got) == count || got == st.st_size)) {
                bytes.resize(static_cast<std::size_t>(got));
                return bytes;
            }
        }
    }
    InputStream input(path);
    return input.peek(count);
}

void checkImageSize(const std::string& name, std::uint64_t width, std::uint64_t height) {
    const std::string size = std::to_string(width) + " x " + std::to_string(height) + " pixels";
    if (width > MAX_ILBM_SIDE || height > MAX_ILBM_SIDE)
        fail(name + ": the image is " + size + "; an ILBM image holds at most 65535 x 65535");
    if (width * height > MAX_INPUT_PIXELS)
        fail(name + ": the image is " + size + ", too many for the tool to convert in memory");
}

namespace {

// libspng pulls its bytes through this; a failure is kept here, since no
// exception may pass through the library.
struct PngSource {
    InputStream* input;
    std::string error;
    bool ended = false;
};

int pullBytes(spng_ctx*, void* user, void* into, std::size_t length) {
    auto& source = *static_cast<PngSource*>(user);
    try {
        if (source.input->read(into, length) == length) return 0;
        source.ended = true;
        return SPNG_IO_EOF;
    } catch (const Failure& e) {
        source.error = e.what();
        return SPNG_IO_ERROR;
    }
}

// What a PNG of this header can hold at most: the filtered rows (twice over
// for the interlace passes' extra filter bytes, generously), stored deflate
// blocks, chunk framing and room for ancillary chunks.
std::uint64_t byteBudget(const spng_ihdr& ihdr) {
    static const unsigned channels[7] = {1, 0, 3, 1, 2, 0, 4};
    const std::uint64_t bits = std::uint64_t{ihdr.width} * channels[ihdr.color_type % 7] * ihdr.bit_depth;
    const std::uint64_t rows = std::uint64_t{ihdr.height} * ((bits + 7) / 8 + 1);
    return rows + rows / 4 + 8 * ihdr.height + (std::uint64_t{64} << 20);
}

}  // namespace

Picture decodePng(InputStream& input) {
    const std::string& name = input.name();
    std::unique_ptr<spng_ctx, void (*)(spng_ctx*)> ctx(spng_ctx_new(0), spng_ctx_free);
    if (!ctx) fail(name + ": not enough memory to read the PNG");
    PngSource source{&input, {}, false};
    const auto check = [&](int ret) {
        if (ret == 0) return;
        if (!source.error.empty()) fail(source.error);
        if (source.ended)
            fail(name + ": the file ends before its image does (cut short, or changed while it was read)");
        fail(name + ": not a readable PNG file: " + spng_strerror(ret));
    };
    input.limit(std::uint64_t{1} << 20, "a PNG header");
    check(spng_set_png_stream(ctx.get(), pullBytes, &source));
    spng_ihdr ihdr{};
    check(spng_get_ihdr(ctx.get(), &ihdr));
    checkImageSize(name, ihdr.width, ihdr.height);
    input.limit(byteBudget(ihdr), "a " + std::to_string(ihdr.width) + " x " + std::to_string(ihdr.height) + " PNG");
    const std::uint64_t pixels = std::uint64_t{ihdr.width} * ihdr.height;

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
        const std::size_t rowBytes = ihdr.height == 0 ? 0 : size / ihdr.height;
        unsigned highest = 0;
        for (std::size_t y = 0; y < ihdr.height; ++y) {
            const std::uint8_t* row = &packed[y * rowBytes];
            for (std::size_t x = 0; x < ihdr.width; ++x) {
                const std::size_t bit = x * depth;
                const unsigned value = (row[bit >> 3] >> (8 - depth - (bit & 7))) & ((1u << depth) - 1);
                highest = value > highest ? value : highest;
                indices[y * ihdr.width + x] = static_cast<std::uint8_t>(value);
            }
        }
        // Such pixels have no colour; saved, they would take another one.
        if (pixels > 0 && highest >= plte.n_entries)
            fail(name + ": pixels use palette index " + std::to_string(highest) + ", but the palette has only " +
                 std::to_string(plte.n_entries) + " colours");
        // Alpha of the entries tRNS lists; the others are opaque.
        spng_trns trns{};
        if (spng_get_trns(ctx.get(), &trns) == 0 && trns.n_type3_entries > 0) {
            picture.alpha.resize(static_cast<std::size_t>(pixels));
            for (std::size_t i = 0; i < picture.alpha.size(); ++i) {
                const std::uint8_t index = indices[i];
                picture.alpha[i] = index < trns.n_type3_entries ? trns.type3_alpha[index] : 255;
            }
        }
        return picture;
    }
    spng_trns trns{};
    const bool hasAlpha = ihdr.color_type == SPNG_COLOR_TYPE_TRUECOLOR_ALPHA ||
                          ihdr.color_type == SPNG_COLOR_TYPE_GRAYSCALE_ALPHA || spng_get_trns(ctx.get(), &trns) == 0;
    picture.kind = PictureKind::Rgb;
    std::size_t size = 0;
    if (!hasAlpha) {
        check(spng_decoded_image_size(ctx.get(), SPNG_FMT_RGB8, &size));
        picture.pixels.resize(size);
        check(spng_decode_image(ctx.get(), picture.pixels.data(), size, SPNG_FMT_RGB8, 0));
        return picture;
    }
    // With alpha: decoded as RGBA (tRNS applied), then split.
    check(spng_decoded_image_size(ctx.get(), SPNG_FMT_RGBA8, &size));
    std::vector<std::uint8_t> rgba(size);
    check(spng_decode_image(ctx.get(), rgba.data(), size, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS));
    picture.pixels.resize(static_cast<std::size_t>(pixels) * 3);
    picture.alpha.resize(static_cast<std::size_t>(pixels));
    for (std::size_t i = 0; i < picture.alpha.size(); ++i) {
        std::memcpy(&picture.pixels[3 * i], &rgba[4 * i], 3);
        picture.alpha[i] = rgba[4 * i + 3];
    }
    return picture;
}

}  // namespace ilbmtool
