// Image files written row by row: PNG, PAM and PPM. The rows go out as they
// arrive, so a page is never held whole on its way to the output.
#pragma once
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tool/base/picture.h"

namespace ilbmtool {

enum class ImageFormat { Png, Pam, Ppm };

// By the name's extension (case-insensitive): .png, .pam, .ppm.
std::optional<ImageFormat> imageFormatFromName(const std::string& path);
const char* imageFormatName(ImageFormat format);

enum class PixelLayout {
    Indexed,  // one palette index per sample byte
    Grey,     // one grey level per sample byte
    Rgb,      // red, green, blue sample bytes
    Rgba,     // red, green, blue, alpha sample bytes
    Rgb16,    // red, green, blue samples of 16 bits, high byte first
    Rgba16,   // red, green, blue, alpha samples of 16 bits, high byte first
};

// Bytes of one pixel's samples in `layout`.
std::size_t sampleBytesPerPixel(PixelLayout layout);

struct ImageHeader {
    std::int32_t width = 0;
    std::int32_t height = 0;
    PixelLayout layout = PixelLayout::Rgb;
    std::int32_t indexBits = 8;   // Indexed: bits an index needs (1 to 8)
    std::vector<Rgb8> palette;    // Indexed: at most 2^indexBits entries
    // Indexed: the alpha of the first entries (PNG tRNS); empty: all opaque.
    std::vector<std::uint8_t> paletteAlpha;
    // A pixel's width to its height when it is not square (PNG pHYs);
    // 0: square.
    std::uint32_t pixelWidth = 0, pixelHeight = 0;
    // Keyword and Latin-1 text (PNG tEXt).
    std::vector<std::pair<std::string, std::string>> texts;
};

struct PngWriter;  // png_output.cpp

// Host rows of a loaded page (the module's layout) turned straight into
// netpbm bytes, without a row of samples in between.
struct HostRowSource {
    enum class Kind {
        Bgr,     // 24-bit pixels blue, green, red
        Rgb,     // 24-bit pixels red, green, blue (HAM)
        Mapped,  // `bits`-bit fields, each through `colours`
    };
    Kind kind = Kind::Rgb;
    std::int32_t width = 0;
    std::int32_t bits = 8;
    bool oneByte = false;            // Mapped to one byte per pixel (grey PAM)
    std::uint8_t colours[256][4] = {};  // red, green, blue (and a 0), or the level first
};

struct ImageOutput {
    ImageFormat format = ImageFormat::Png;
    std::string path;             // "-" for standard output
    std::string shown;            // the output in messages, when not `path` (set before opening)
    std::FILE* file = nullptr;
    bool startedImage = false;
    ImageHeader header;
    PngWriter* png = nullptr;
    std::vector<std::uint8_t> scratch;
    std::unique_ptr<std::uint8_t[]> pending;  // netpbm bytes not yet written (left uninitialised)
    std::size_t pendingRoom = 0;
    std::size_t pendingBytes = 0;
    std::uint64_t flushedBytes = 0;     // netpbm bytes written before them
    std::int32_t rowsWritten = 0;
    std::string error;            // set when a call returns false
};

// Opens (creates or empties) the file, or takes standard output for "-".
bool openImageOutput(ImageOutput& out, const std::string& path, ImageFormat format);
// Writes the file header; the rows follow with writeImageRow.
bool beginImage(ImageOutput& out, const ImageHeader& header);
// One row of samples in the header's layout, top row first.
bool writeImageRow(ImageOutput& out, const std::uint8_t* samples);
// One host row of a loaded page (netpbm outputs only).
bool writeHostRow(ImageOutput& out, const HostRowSource& source, const std::uint8_t* hostRow);
// Ends the image; for a stream of netpbm images another may begin after it.
bool endImage(ImageOutput& out);
// Flushes and closes; false when the data could not be written out.
bool closeImageOutput(ImageOutput& out);
// Closes and removes a file left incomplete (not standard output).
void abandonImageOutput(ImageOutput& out);

// A whole picture to a file, row by row (samples and demo output).
bool writePicture(const Picture& picture, const std::string& path, ImageFormat format, std::string& error);

// "cannot write OUT: WHY", the system's error in words ("the disk is full").
std::string writeFailure(const ImageOutput& out, int error);

// Internal to the writers.
bool pngBegin(ImageOutput& out);
// The header's chunks besides the pixels (tRNS, pHYs, tEXt); an spng code.
int pngSetExtras(void* spngContext, const ImageHeader& header);
bool pngRow(ImageOutput& out, const std::uint8_t* samples);
bool pngEnd(ImageOutput& out);
void pngRelease(ImageOutput& out);
bool pnmBegin(ImageOutput& out);
bool pnmRow(ImageOutput& out, const std::uint8_t* samples);
bool pnmHostRow(ImageOutput& out, const HostRowSource& source, const std::uint8_t* hostRow);
// Writes every pending byte (the end of the output).
bool pnmFlush(ImageOutput& out);

}  // namespace ilbmtool
