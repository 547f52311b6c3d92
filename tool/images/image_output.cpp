#include "tool/images/image_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

#include "tool/base/failure.h"

namespace ilbmtool {

std::optional<ImageFormat> imageFormatFromName(const std::string& path) {
    const auto dot = path.find_last_of('.');
    if (dot == std::string::npos || path.find('/', dot) != std::string::npos) return std::nullopt;
    std::string ext = path.substr(dot + 1);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    if (ext == "png") return ImageFormat::Png;
    if (ext == "pam") return ImageFormat::Pam;
    if (ext == "ppm") return ImageFormat::Ppm;
    return std::nullopt;
}

const char* imageFormatName(ImageFormat format) {
    switch (format) {
        case ImageFormat::Png: return "PNG";
        case ImageFormat::Pam: return "PAM";
        case ImageFormat::Ppm: return "PPM";
    }
    return "?";
}

std::size_t sampleBytesPerPixel(PixelLayout layout) {
    switch (layout) {
        case PixelLayout::Indexed:
        case PixelLayout::Grey: return 1;
        case PixelLayout::Rgb: return 3;
        case PixelLayout::Rgba: return 4;
        case PixelLayout::Rgb16: return 6;
        case PixelLayout::Rgba16: return 8;
    }
    return 1;
}

std::string writeFailure(const ImageOutput& out, int error) {
    const std::string& shown = out.shown.empty() ? out.path : out.shown;
    return "cannot write " + (shown == "-" ? std::string("to standard output") : shown) + ": " + systemReason(error);
}

bool openImageOutput(ImageOutput& out, const std::string& path, ImageFormat format) {
    out.format = format;
    out.path = path;
    if (path == "-") {
        out.file = stdout;
        return true;
    }
    // A FIFO is fine as output when a program reads from it; without one
    // an open would wait forever, so it is opened without waiting.
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode)) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            out.error = errno == ENXIO ? "cannot write " + path + ": it is a FIFO that no program reads from"
                                       : writeFailure(out, errno);
            return false;
        }
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        out.file = ::fdopen(fd, "wb");
    } else {
        out.file = std::fopen(path.c_str(), "wb");
    }
    if (out.file == nullptr) {
        out.error = writeFailure(out, errno);
        return false;
    }
    // Netpbm bytes come in large pieces of their own, each best one write
    // (through the stream's small buffer a piece became two).
    if (format != ImageFormat::Png) std::setvbuf(out.file, nullptr, _IONBF, 0);
    return true;
}

bool beginImage(ImageOutput& out, const ImageHeader& header) {
    out.header = header;
    out.rowsWritten = 0;
    out.startedImage = true;
    return out.format == ImageFormat::Png ? pngBegin(out) : pnmBegin(out);
}

bool writeImageRow(ImageOutput& out, const std::uint8_t* samples) {
    const bool ok = out.format == ImageFormat::Png ? pngRow(out, samples) : pnmRow(out, samples);
    if (ok) ++out.rowsWritten;
    return ok;
}

bool writeHostRow(ImageOutput& out, const HostRowSource& source, const std::uint8_t* hostRow) {
    const bool ok = pnmHostRow(out, source, hostRow);
    if (ok) ++out.rowsWritten;
    return ok;
}

bool endImage(ImageOutput& out) {
    out.startedImage = false;
    if (out.format == ImageFormat::Png) return pngEnd(out);
    return true;
}

bool closeImageOutput(ImageOutput& out) {
    pngRelease(out);
    if (out.file == nullptr) return true;
    bool ok = pnmFlush(out);
    ok = std::fflush(out.file) == 0 && !std::ferror(out.file) && ok;
    if (out.file != stdout) ok = std::fclose(out.file) == 0 && ok;
    out.file = nullptr;
    if (!ok && out.error.empty()) out.error = writeFailure(out, errno);
    return ok;
}

void abandonImageOutput(ImageOutput& out) {
    pngRelease(out);
    out.pendingBytes = 0;
    if (out.file != nullptr && out.file != stdout) {
        struct stat st {};
        const bool regular = ::fstat(::fileno(out.file), &st) == 0 && S_ISREG(st.st_mode);
        std::fclose(out.file);
        if (regular) std::remove(out.path.c_str());  // never a FIFO or device given as OUT
    }
    out.file = nullptr;
}

bool writePicture(const Picture& picture, const std::string& path, ImageFormat format, std::string& error) {
    ImageOutput out;
    if (!openImageOutput(out, path, format)) {
        error = out.error;
        return false;
    }
    ImageHeader header;
    header.width = picture.width;
    header.height = picture.height;
    if (picture.kind == PictureKind::Indexed) {
        header.layout = PixelLayout::Indexed;
        header.palette = picture.palette;
        header.indexBits = 1;
        while ((1u << header.indexBits) < picture.palette.size()) ++header.indexBits;
    }
    const std::size_t rowBytes = static_cast<std::size_t>(picture.width) *
                                 (picture.kind == PictureKind::Indexed ? 1u : 3u);
    bool ok = beginImage(out, header);
    for (std::int32_t y = 0; ok && y < picture.height; ++y)
        ok = writeImageRow(out, picture.pixels.data() + static_cast<std::size_t>(y) * rowBytes);
    ok = ok && endImage(out);
    ok = closeImageOutput(out) && ok;
    if (!ok) {
        error = out.error;
        if (path != "-") std::remove(path.c_str());
    }
    return ok;
}

}  // namespace ilbmtool
