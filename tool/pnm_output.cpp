// Netpbm output: PPM (always red, green, blue) and PAM (GRAYSCALE for grey
// images, RGB otherwise). Both are a text header and raw rows, so the rows
// go straight to the file; several images may follow each other.
#include <cerrno>
#include <cstring>

#include "tool/image_output.h"

namespace {

bool pnmFailed(ImageOutput& out) {
    out.error = "cannot write " + (out.path == "-" ? std::string("to standard output") : out.path) + ": " +
                std::strerror(errno);
    return false;
}

bool greyPam(const ImageOutput& out) {
    return out.format == ImageFormat::Pam && out.header.layout == PixelLayout::Grey;
}

}  // namespace

bool pnmBegin(ImageOutput& out) {
    const ImageHeader& h = out.header;
    int written;
    if (out.format == ImageFormat::Ppm) {
        written = std::fprintf(out.file, "P6\n%d %d\n255\n", h.width, h.height);
    } else {
        written = std::fprintf(out.file, "P7\nWIDTH %d\nHEIGHT %d\nDEPTH %d\nMAXVAL 255\nTUPLTYPE %s\nENDHDR\n",
                               h.width, h.height, greyPam(out) ? 1 : 3, greyPam(out) ? "GRAYSCALE" : "RGB");
    }
    if (written < 0) return pnmFailed(out);
    out.scratch.assign(static_cast<std::size_t>(h.width) * (greyPam(out) ? 1u : 3u), 0);
    return true;
}

bool pnmRow(ImageOutput& out, const std::uint8_t* samples) {
    const ImageHeader& h = out.header;
    const auto width = static_cast<std::size_t>(h.width);
    const std::uint8_t* row = samples;
    if (h.layout == PixelLayout::Indexed) {
        for (std::size_t x = 0; x < width; ++x) {
            const Rgb8 c = samples[x] < h.palette.size() ? h.palette[samples[x]] : Rgb8{};
            out.scratch[3 * x] = c.r;
            out.scratch[3 * x + 1] = c.g;
            out.scratch[3 * x + 2] = c.b;
        }
        row = out.scratch.data();
    } else if (h.layout == PixelLayout::Grey && !greyPam(out)) {
        for (std::size_t x = 0; x < width; ++x) out.scratch[3 * x] = out.scratch[3 * x + 1] = out.scratch[3 * x + 2] = samples[x];
        row = out.scratch.data();
    }
    if (std::fwrite(row, 1, out.scratch.size(), out.file) != out.scratch.size()) return pnmFailed(out);
    return true;
}
