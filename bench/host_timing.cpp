// The native side of the DLL-against-native timing: loads and saves of the
// benchmark images through fltLoad and fltSave of the shared library, over
// the stand-in kernel with plain reads. What is timed and how it is
// reported is bench/host_timing.h, the same as the Windows test host's
// timing mode (`wine_host.exe --time`), so bench/compare-dll.sh can put the
// two side by side.
//
//   ilbm_host_timing <image folder> [runs] [buffered]
//
// `buffered` keeps the kernel's read buffer on, to tell the platform's cost
// per read apart.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/host_timing.h"
#include "core/filter_context.h"
#include "host/entry_points.h"
#include "host/kernel_services.h"
#include "kernel/kernel_control.h"

using namespace ilbm;

namespace {

using hosttiming::kSide;

struct TimedImage {
    std::int32_t stride = 0, height = 0;
    std::vector<std::uint8_t> rows;
    HostColorTable colors{};
};

std::int32_t HOST_CALL keepBand(HostValue first, BitmapDescriptor*, std::uint8_t* band, std::int32_t,
                                std::int32_t firstRow, std::int32_t rows, HostValue) {
    TimedImage& image = *reinterpret_cast<TimedImage*>(first);
    const auto line = static_cast<std::size_t>(image.stride);
    if (firstRow < 0 || rows < 0 || firstRow + rows > image.height) return -997;
    std::memcpy(image.rows.data() + static_cast<std::size_t>(firstRow) * line, band, static_cast<std::size_t>(rows) * line);
    return 1;
}

double nowMs() {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double timedLoad(const std::string& path, TimedImage& image) {
    BitmapDescriptor bitmap{};
    LoadRequest request = loadRequestFor(path.c_str(), &bitmap, keepBand, reinterpret_cast<HostValue>(&image), 1);
    const double start = nowMs();
    const std::int32_t result = fltLoad(&request);
    const double ms = nowMs() - start;
    if (bitmap.palette != 0) {
        krnGetPaletteEntries(bitmap.palette, 0, 256, image.colors.entries);
        kctlFreePalette(bitmap.palette);
    }
    return result == 1 ? ms : -1;
}

struct SaveHost {
    const TimedImage* source = nullptr;
    std::vector<std::uint8_t> rows;
    HostColorTable table{};
};
SaveHost* saveHost = nullptr;

std::int32_t HOST_CALL beginSave(BitmapDescriptor*, HostValue* state, std::int32_t, std::uint32_t*,
                                 std::uint8_t** rowBuffer, std::int32_t rowsPerBand, HostValue, HostValue,
                                 HostColorTable** colorTable) {
    SaveHost& h = *saveHost;
    h.rows.assign(static_cast<std::size_t>(h.source->stride) * static_cast<std::size_t>(rowsPerBand > 0 ? rowsPerBand : 1), 0);
    h.table = h.source->colors;
    *state = 1;
    *rowBuffer = h.rows.data();
    *colorTable = &h.table;
    return 1;
}

std::int32_t HOST_CALL convertRows(BitmapDescriptor*, HostValue, std::uint8_t* rowBuffer, std::int32_t firstRow,
                                   std::int32_t rowsPerBand, std::uint32_t, HostValue, HostValue, HostColorTable*) {
    const TimedImage& image = *saveHost->source;
    const auto line = static_cast<std::size_t>(image.stride);
    const std::int32_t rows = std::min(rowsPerBand, image.height - firstRow);
    if (firstRow < 0 || rows < 0) return -996;
    std::memcpy(rowBuffer, image.rows.data() + static_cast<std::size_t>(firstRow) * line, static_cast<std::size_t>(rows) * line);
    return 1;
}

std::int32_t HOST_CALL endSave(BitmapDescriptor*, HostValue*, std::uint32_t*, std::uint8_t**, HostColorTable**) { return 1; }

double timedSave(const std::string& path, const TimedImage& image, std::int32_t depth) {
    BitmapDescriptor bitmap{};
    bitmap.width = kSide;
    bitmap.height = image.height;
    bitmap.bitsPerPixel = depth;
    SaveRequest request{};
    request.fileName = path.c_str();
    request.bitmap = &bitmap;
    request.bitsPerPixel = depth;
    request.formatId = FMT_ILBM;
    setSaveRequestCallbacks(request, beginSave, endSave, convertRows);
    SaveHost host;
    host.source = &image;
    saveHost = &host;
    const double start = nowMs();
    const std::int32_t result = fltSave(&request);
    const double ms = nowMs() - start;
    saveHost = nullptr;
    return result == 1 ? ms : -1;
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc >= 3 ? std::atoi(argv[2]) : hosttiming::kDefaultRuns;
    const bool plain = argc < 4 || std::string(argv[3]) != "buffered";
    if (argc < 2 || argc > 4 || runs < 1 || (argc == 4 && plain)) {
        std::fprintf(stderr, "usage: %s <image folder> [runs] [buffered]\n", argv[0]);
        return 2;
    }
    kctlPlainReads(plain ? 1 : 0);
    bool ok = true;
    const hosttiming::Times times = hosttiming::timeAll<TimedImage>(
        argv[1], runs, timedLoad, timedSave, [&ok](const std::string& what) {
            std::fprintf(stderr, "%s\n", what.c_str());
            ok = false;
        });
    if (!ok) return 1;
    hosttiming::report(std::string("native, kernel with ") + (plain ? "plain reads" : "its read buffer") + ", " +
                           std::to_string(runs) + " runs",
                       times);
    return 0;
}
