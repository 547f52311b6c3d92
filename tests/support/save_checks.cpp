#include "tests/support/save_checks.h"

#include "tests/support/ham_reference.h"

#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace ilbmtest {

namespace {

struct Said {
    int status = -1;
    std::string out, err;
};

std::string slurpFile(const std::string& path) {
    const Bytes bytes = readFile(path);
    return std::string(bytes.begin(), bytes.end());
}

// A shell command, its standard output and error kept.
Said runQuiet(const std::string& command) {
    const std::string out = tempPath("peer.out"), err = tempPath("peer.err");
    const int raw = std::system(("{ " + command + "; } >'" + out + "' 2>'" + err + "'").c_str());
    Said said;
    said.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    said.out = slurpFile(out);
    said.err = slurpFile(err);
    std::remove(out.c_str());
    std::remove(err.c_str());
    return said;
}

std::string quotedPath(const std::string& path) { return "'" + path + "'"; }

// Lines of ilbmtoppm's that tell of a fault in the file rather than
// describe it.
bool isWarning(const std::string& line) {
    for (const char* word : {"warning", "error", "premature", "unknown", "illegal", "extraneous", "don't know"})
        if (line.find(word) != std::string::npos) return true;
    return false;
}

std::string warningsIn(const std::string& verbose) {
    std::string said;
    std::istringstream lines(verbose);
    for (std::string line; std::getline(lines, line);)
        if (isWarning(line)) said += line + "\n";
    return said;
}

std::string onePageComplaints(const std::string& path) {
    std::string said;
    const Said netpbm = runQuiet("ilbmtoppm -verbose " + quotedPath(path) + " >/dev/null");
    if (netpbm.status != 0) said += "ilbmtoppm failed: " + netpbm.err;
    said += warningsIn(netpbm.err);
    const Said probe = runQuiet("ffprobe -v error -select_streams v:0 -show_entries stream=sample_aspect_ratio "
                                  "-of default=noprint_wrappers=1:nokey=1 " + quotedPath(path));
    if (probe.status != 0 || probe.out != "1:1\n") said += "ffprobe: SAR " + probe.out + probe.err;
    return said;
}

std::uint32_t bigEndian32(const Bytes& bytes, std::size_t at) {
    return static_cast<std::uint32_t>(bytes[at]) << 24 | static_cast<std::uint32_t>(bytes[at + 1]) << 16 |
           static_cast<std::uint32_t>(bytes[at + 2]) << 8 | bytes[at + 3];
}

}  // namespace


TestImage testImage(std::int32_t width, std::int32_t height, std::int32_t bitsPerPixel, std::uint32_t seed) {
    TestImage image{width, height, bitsPerPixel, {}, {}};
    image.values = randomPixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), bitsPerPixel,
                                seed);
    if (bitsPerPixel <= 8) image.colors = randomColors(std::size_t{1} << bitsPerPixel, seed + 7);
    return image;
}

std::int32_t saveImage(const std::string& path, const TestImage& image, SaveOptions options, TestHost* hostOut) {
    HostBitmap bitmap = makeBitmap(image.width, image.height, image.bitsPerPixel, image.values);
    TestHost host;
    host.colors = image.colors;
    const std::int32_t result = saveBitmap(path, bitmap, host, options);
    if (hostOut != nullptr) *hostOut = host;
    return result;
}

SaveOptions multiPage(std::uint32_t placementFlags, std::uint32_t page, std::uint32_t flags) {
    SaveOptions options;
    options.formatId = FMT_ILBM_CAT;
    options.placementFlags = placementFlags;
    options.placementPage = page;
    options.flags = flags;
    return options;
}

std::string pageDiffers(const std::string& path, std::uint32_t page, const TestImage& image) {
    std::ostringstream why;
    const InfoResult info = infoFor(path, page);
    if (info.result != 1) {
        why << "fltInfo of page " << page << " gives " << info.result;
        return why.str();
    }
    if (info.info.width != image.width || info.info.height != image.height ||
        info.info.bitsPerPixel != image.bitsPerPixel) {
        why << "page " << page << " is " << info.info.width << "x" << info.info.height << "x"
            << info.info.bitsPerPixel;
        return why.str();
    }
    const LoadResult load = loadFile(path, page);
    if (load.result != 1 || load.bands.size() != static_cast<std::size_t>(image.height)) {
        why << "fltLoad of page " << page << " gives " << load.result;
        return why.str();
    }
    if (image.bitsPerPixel <= 8) {
        const std::size_t colors = std::size_t{1} << image.bitsPerPixel;
        if (load.palette.size() != colors) return "palette size " + std::to_string(load.palette.size());
        for (std::size_t i = 0; i < colors; ++i) {
            const HostColorEntry &got = load.palette[i], &want = image.colors[i];
            if (got.red != want.red || got.green != want.green || got.blue != want.blue)
                return "palette entry " + std::to_string(i);
        }
    }
    for (std::int32_t y = 0; y < image.height; ++y) {
        for (std::int32_t x = 0; x < image.width; ++x) {
            const std::uint32_t got = pixelAt(load.row(static_cast<std::size_t>(y)).data(), x, image.bitsPerPixel);
            const std::uint32_t want = image.values[static_cast<std::size_t>(y) * image.width + x];
            if (got != want) {
                why << "page " << page << " pixel " << x << "," << y << ": " << got << " != " << want;
                return why.str();
            }
        }
    }
    return {};
}

std::string pagesDiffer(const std::string& path, const std::vector<const TestImage*>& pages) {
    const InfoResult info = infoFor(path, 1);
    if (info.result != 1) return "fltInfo gives " + std::to_string(info.result);
    if (info.info.pageCount != static_cast<std::int32_t>(pages.size()))
        return "page count " + std::to_string(info.info.pageCount);
    for (std::size_t i = 0; i < pages.size(); ++i) {
        const std::string why = pageDiffers(path, static_cast<std::uint32_t>(i + 1), *pages[i]);
        if (!why.empty()) return why;
    }
    return {};
}

bool catLengthMatches(const std::string& path) {
    const Bytes bytes = readFile(path);
    if (bytes.size() < 12) return false;
    const std::uint32_t length = static_cast<std::uint32_t>(bytes[4]) << 24 | static_cast<std::uint32_t>(bytes[5]) << 16 |
                                 static_cast<std::uint32_t>(bytes[6]) << 8 | bytes[7];
    return length == bytes.size() - 8;
}

namespace {

Ppm runIlbmtoppm(const std::string& path, const std::string& options) {
    Ppm ppm;
    const std::string errors = tempPath("ilbmtoppm.err");
    const std::string command = "ilbmtoppm -verbose " + options + " '" + path + "' 2>'" + errors + "'";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return ppm;
    Bytes out;
    std::uint8_t buffer[4096];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.insert(out.end(), buffer, buffer + got);
    if (pclose(pipe) != 0) return ppm;
    ppm.complaints = warningsIn(slurpFile(errors));
    std::remove(errors.c_str());
    // "P6" width height maxval, each followed by one white-space byte.
    std::size_t at = 0;
    const auto number = [&]() {
        while (at < out.size() && (out[at] == ' ' || out[at] == '\n' || out[at] == '\t' || out[at] == '\r')) ++at;
        std::int32_t value = 0;
        while (at < out.size() && out[at] >= '0' && out[at] <= '9') value = value * 10 + (out[at++] - '0');
        return value;
    };
    if (out.size() < 2 || out[0] != 'P' || out[1] != '6') return ppm;
    at = 2;
    const std::int32_t width = number(), height = number(), maxval = number();
    ++at;
    if (maxval != 255 || out.size() - at != static_cast<std::size_t>(width) * height * 3) return ppm;
    ppm.width = width;
    ppm.height = height;
    for (std::size_t i = at; i + 2 < out.size(); i += 3) ppm.pixels.push_back({out[i], out[i + 1], out[i + 2]});
    return ppm;
}

}  // namespace

Ppm decodeWithIlbmtoppm(const std::string& path, const std::string& options) {
    const auto copy = withColour0Column(readFile(path));
    if (!copy) return runIlbmtoppm(path, options);
    const Ppm wide = runIlbmtoppm(writeTemp(*copy, "colour0-column.iff"), options);
    if (wide.width < 1) return wide;
    Ppm ppm;
    ppm.width = wide.width - 1;
    ppm.height = wide.height;
    for (std::size_t i = 0; i < wide.pixels.size(); ++i)
        if (i % static_cast<std::size_t>(wide.width) != 0) ppm.pixels.push_back(wide.pixels[i]);
    return ppm;
}

Rgb colourOf(const TestImage& image, std::size_t i) {
    const std::uint32_t v = image.values[i];
    if (image.bitsPerPixel == 24)
        return {static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)};
    const HostColorEntry& c = image.colors[v];
    return {c.red, c.green, c.blue};
}

std::string peerDecodeDiffers(const std::string& path, const TestImage& image) {

    const Ppm ppm = decodeWithIlbmtoppm(path);
    if (ppm.width == 0) return "ilbmtoppm refused the file";
    if (!ppm.complaints.empty()) return "ilbmtoppm warns: " + ppm.complaints;
    if (ppm.width != image.width || ppm.height != image.height)
        return "ilbmtoppm decodes " + std::to_string(ppm.width) + " x " + std::to_string(ppm.height);
    for (std::size_t i = 0; i < ppm.pixels.size(); ++i) {
        const Rgb want = colourOf(image, i);
        const Rgb got = ppm.pixels[i];
        if (got.r != want.r || got.g != want.g || got.b != want.b) return "pixel " + std::to_string(i) + " differs";
    }
    return {};
}

std::string peerComplaints(const std::string& path) {
    const Bytes file = ilbmtest::readFile(path);
    if (file.size() < 12 || std::string(file.begin(), file.begin() + 4) != "CAT ") return onePageComplaints(path);
    std::string said;
    if (bigEndian32(file, 4) != file.size() - 8) said += "CAT length is not the file's size - 8\n";
    std::size_t at = 12;
    for (int page = 1; at + 8 <= file.size(); ++page) {
        const std::size_t length = bigEndian32(file, at + 4);
        const std::size_t end = std::min(file.size(), at + 8 + length);
        const std::string member = ilbmtest::tempPath("member.iff");
        std::ofstream(member, std::ios::binary)
            .write(reinterpret_cast<const char*>(file.data() + at), static_cast<std::streamsize>(end - at));
        const std::string pageSaid = onePageComplaints(member);
        if (!pageSaid.empty()) said += "page " + std::to_string(page) + ": " + pageSaid;
        at = end + (length & 1);
    }
    return said;
}

}  // namespace ilbmtest
