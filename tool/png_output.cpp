// PNG output through libspng's progressive encoder: one row in, one row
// compressed out.
#include <spng.h>

#include <algorithm>
#include <bit>
#include <cstring>

#include "tool/image_output.h"

namespace ilbmtool {

struct PngWriter {
    spng_ctx* context = nullptr;
    std::int32_t bitDepth = 8;
};

namespace {

bool pngFailed(ImageOutput& out, int code) {
    out.error = "cannot write " + out.path + " as PNG: " + spng_strerror(code);
    return false;
}

}  // namespace

bool pngBegin(ImageOutput& out) {
    const ImageHeader& h = out.header;
    if (h.width < 1 || h.height < 1) {
        out.error = "cannot write " + out.path + ": a PNG cannot hold an image of " + std::to_string(h.width) +
                    " x " + std::to_string(h.height) + " pixels";
        return false;
    }
    pngRelease(out);
    out.png = new PngWriter;
    out.png->context = spng_ctx_new(SPNG_CTX_ENCODER);
    if (out.png->context == nullptr) {
        out.error = "cannot write " + out.path + ": not enough memory";
        return false;
    }
    spng_ctx* ctx = out.png->context;
    int ret = spng_set_png_file(ctx, out.file);
    if (ret != 0) return pngFailed(out, ret);

    spng_ihdr ihdr{};
    ihdr.width = static_cast<std::uint32_t>(h.width);
    ihdr.height = static_cast<std::uint32_t>(h.height);
    ihdr.bit_depth = 8;
    switch (h.layout) {
        case PixelLayout::Indexed: {
            ihdr.color_type = SPNG_COLOR_TYPE_INDEXED;
            // PNG packs indices at 1, 2, 4 or 8 bits.
            ihdr.bit_depth = h.indexBits <= 1 ? 1 : h.indexBits <= 2 ? 2 : h.indexBits <= 4 ? 4 : 8;
            spng_plte plte{};
            plte.n_entries = static_cast<std::uint32_t>(std::min<std::size_t>(h.palette.size(), 1u << ihdr.bit_depth));
            if (plte.n_entries == 0) plte.n_entries = 1;  // an all-black palette of one entry
            for (std::uint32_t i = 0; i < plte.n_entries && i < h.palette.size(); ++i)
                plte.entries[i] = {h.palette[i].r, h.palette[i].g, h.palette[i].b, 0};
            ret = spng_set_ihdr(ctx, &ihdr);
            if (ret == 0) ret = spng_set_plte(ctx, &plte);
            break;
        }
        case PixelLayout::Grey:
            ihdr.color_type = SPNG_COLOR_TYPE_GRAYSCALE;
            ret = spng_set_ihdr(ctx, &ihdr);
            break;
        case PixelLayout::Rgb:
            ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR;
            ret = spng_set_ihdr(ctx, &ihdr);
            break;
        case PixelLayout::Rgba:
            ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
            ret = spng_set_ihdr(ctx, &ihdr);
            break;
        case PixelLayout::Rgb16:
        case PixelLayout::Rgba16:
            // Samples go in as PNG stores them, high byte first.
            ihdr.color_type = h.layout == PixelLayout::Rgb16 ? SPNG_COLOR_TYPE_TRUECOLOR : SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
            ihdr.bit_depth = 16;
            ret = spng_set_ihdr(ctx, &ihdr);
            break;
    }
    if (ret == 0) ret = pngSetExtras(ctx, h);
    if (ret != 0) return pngFailed(out, ret);
    out.png->bitDepth = ihdr.bit_depth;
    const std::size_t rowBits = h.layout == PixelLayout::Indexed
                                    ? static_cast<std::size_t>(h.width) * ihdr.bit_depth
                                    : static_cast<std::size_t>(h.width) * 8 * sampleBytesPerPixel(h.layout);
    out.scratch.assign((rowBits + 7) / 8, 0);
    ret = spng_encode_image(ctx, nullptr, 0, SPNG_FMT_PNG, SPNG_ENCODE_PROGRESSIVE | SPNG_ENCODE_FINALIZE);
    if (ret != 0) return pngFailed(out, ret);
    return true;
}

bool pngRow(ImageOutput& out, const std::uint8_t* samples) {
    const std::uint8_t* row = samples;
    if (out.png->bitDepth < 8) {
        // Pack the indices most significant bits first.
        std::memset(out.scratch.data(), 0, out.scratch.size());
        const auto depth = static_cast<std::size_t>(out.png->bitDepth);
        for (std::size_t x = 0; x < static_cast<std::size_t>(out.header.width); ++x) {
            const std::size_t bit = x * depth;
            out.scratch[bit >> 3] |= static_cast<std::uint8_t>(samples[x] << (8 - depth - (bit & 7)));
        }
        row = out.scratch.data();
    } else if (out.png->bitDepth == 16 && std::endian::native == std::endian::little) {
        // The encoder takes 16-bit samples in the machine's byte order.
        for (std::size_t i = 0; i + 1 < out.scratch.size(); i += 2) {
            out.scratch[i] = samples[i + 1];
            out.scratch[i + 1] = samples[i];
        }
        row = out.scratch.data();
    }
    const int ret = spng_encode_row(out.png->context, row, out.scratch.size());
    if (ret != 0 && ret != SPNG_EOI) return pngFailed(out, ret);
    return true;
}

bool pngEnd(ImageOutput& out) {
    if (out.rowsWritten != out.header.height) {
        out.error = "cannot write " + out.path + ": the image ended after " + std::to_string(out.rowsWritten) +
                    " of " + std::to_string(out.header.height) + " rows";
        return false;
    }
    pngRelease(out);
    return true;
}

void pngRelease(ImageOutput& out) {
    if (out.png == nullptr) return;
    if (out.png->context != nullptr) spng_ctx_free(out.png->context);
    delete out.png;
    out.png = nullptr;
}

}  // namespace ilbmtool
