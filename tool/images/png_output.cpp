// PNG output: libspng writes the signature and the header chunks, the
// rows go to PngImageData (filtered and deflated, on threads for a large
// image), and IEND ends the file.
#include <spng.h>

#include <algorithm>
#include <memory>
#include <cerrno>
#include <cstring>

#include "tool/images/image_output.h"
#include "tool/images/png_deflate.h"

namespace ilbmtool {

struct PngWriter {
    std::int32_t bitDepth = 8;
    std::FILE* file = nullptr;
    int writeError = 0;  // errno of a write that failed
    std::unique_ptr<PngImageData> data;
};

namespace {

// libspng writes the signature and the chunks before the image data
// through here, so that a failed write is told by its cause ("the disk is
// full"), not as the encoder's "stream error".
int writeToFile(spng_ctx*, void* user, void* data, std::size_t length) {
    auto* png = static_cast<PngWriter*>(user);
    if (std::fwrite(data, 1, length, png->file) == length) return 0;
    png->writeError = errno != 0 ? errno : EIO;
    return SPNG_IO_ERROR;
}

const std::string& shownName(const ImageOutput& out) { return out.shown.empty() ? out.path : out.shown; }

bool pngFailed(ImageOutput& out, int code) {
    if (out.png != nullptr && out.png->writeError != 0) {
        out.error = writeFailure(out, out.png->writeError);
    } else {
        out.error = "cannot write " + shownName(out) + " as PNG: " + spng_strerror(code);
    }
    return false;
}

struct ContextFree {
    void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};

}  // namespace

bool pngBegin(ImageOutput& out) {
    const ImageHeader& h = out.header;
    if (h.width < 1 || h.height < 1) {
        out.error = "cannot write " + shownName(out) + ": a PNG cannot hold an image of " + std::to_string(h.width) +
                    " x " + std::to_string(h.height) + " pixels";
        return false;
    }
    pngRelease(out);
    out.png = new PngWriter;
    const std::unique_ptr<spng_ctx, ContextFree> context(spng_ctx_new(SPNG_CTX_ENCODER));
    if (context == nullptr) {
        out.error = "cannot write " + shownName(out) + ": not enough memory";
        return false;
    }
    spng_ctx* ctx = context.get();
    out.png->file = out.file;
    int ret = spng_set_png_stream(ctx, writeToFile, out.png);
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
    // The signature and the chunks before the image data; the image data
    // itself is deflated apart (png_deflate.h).
    ret = spng_encode_chunks(ctx);
    if (ret != 0) return pngFailed(out, ret);
    const bool indexed = h.layout == PixelLayout::Indexed;
    const std::size_t rowBits = indexed ? static_cast<std::size_t>(h.width) * ihdr.bit_depth
                                        : static_cast<std::size_t>(h.width) * 8 * sampleBytesPerPixel(h.layout);
    out.scratch.assign((rowBits + 7) / 8, 0);
    out.png->data = std::make_unique<PngImageData>(out.scratch.size(), indexed ? 1 : sampleBytesPerPixel(h.layout),
                                                   h.height, !indexed);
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
    }
    // 16-bit samples come high byte first, as PNG stores them.
    if (out.png->data->addRow(row, out.file)) return true;
    if (out.png->data->writeError != 0) {
        out.png->writeError = out.png->data->writeError;
        return pngFailed(out, SPNG_IO_ERROR);
    }
    out.error = "cannot write " + shownName(out) + " as PNG: " + out.png->data->error;
    return false;
}

bool pngEnd(ImageOutput& out) {
    if (out.rowsWritten != out.header.height) {
        out.error = "cannot write " + (out.shown.empty() ? out.path : out.shown) + ": the image ended after " + std::to_string(out.rowsWritten) +
                    " of " + std::to_string(out.header.height) + " rows";
        return false;
    }
    // IEND: no data, and the CRC of its type alone.
    static const std::uint8_t end[12] = {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82};
    if (std::fwrite(end, 1, sizeof end, out.file) != sizeof end) {
        out.png->writeError = errno != 0 ? errno : EIO;
        return pngFailed(out, SPNG_IO_ERROR);
    }
    pngRelease(out);
    return true;
}

void pngRelease(ImageOutput& out) {
    delete out.png;
    out.png = nullptr;
}

}  // namespace ilbmtool
