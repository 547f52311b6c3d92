// Loads and saves from several threads at once through the stand-in kernel,
// which a host may do on different files. Every row of a load or save takes
// kernel calls (a block, reads or writes), so these show what the kernel's
// locks cost as threads are added: with perfect scaling the items per
// second grow with the thread count and the time per load stays flat.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "frame/filter_context.h"
#include "host/entry_points.h"
#include "kernel/kernel_control.h"
#include "tests/support/ilbm_builder.h"
#include "tests/support/test_host.h"

namespace {

constexpr std::uint32_t kWidth = 1024;
constexpr std::uint32_t kHeight = 256;

// One 8-plane ByteRun1 file with a colour map, read by every thread.
const std::string& sharedFile() {
    static const std::string path = [] {
        ilbmtest::Image picture = ilbmtest::image(kWidth, kHeight, 8);
        picture.pixels = ilbmtest::randomPixels(std::size_t{kWidth} * kHeight, 8, 17);
        picture.compression = 1;
        std::vector<ilbmtest::Rgb> colours(256);
        for (std::size_t i = 0; i < colours.size(); ++i)
            colours[i] = {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(255 - i), 7};
        picture.colors = colours;
        return ilbmtest::writeTemp(picture.file(), "threads-shared.iff");
    }();
    return path;
}

struct HostImage {
    std::vector<std::uint8_t> pixels;
    std::int32_t bytesPerLine;
};

std::int32_t HOST_CALL keepBand(HostValue first, BitmapDescriptor*, std::uint8_t* band, std::int32_t,
                                std::int32_t firstRow, std::int32_t rows, HostValue) {
    auto* image = reinterpret_cast<HostImage*>(first);
    const auto line = static_cast<std::size_t>(image->bytesPerLine);
    std::memcpy(image->pixels.data() + static_cast<std::size_t>(firstRow) * line, band,
                static_cast<std::size_t>(rows) * line);
    return 1;
}

// fltLoad of the shared file, each thread into an image of its own.
void BM_ThreadedLoad(benchmark::State& state) {
    const std::string& path = sharedFile();
    HostImage image{{}, hostBytesPerLine(kWidth, 8)};
    image.pixels.resize(static_cast<std::size_t>(image.bytesPerLine) * kHeight);
    for (auto _ : state) {
        BitmapDescriptor bitmap{};
        LoadRequest request{};
        request.fileName = path.c_str();
        request.bitmap = &bitmap;
        request.callback = keepBand;
        request.callbackFirst = reinterpret_cast<HostValue>(&image);
        if (fltLoad(&request) != 1) state.SkipWithError("load failed");
        if (bitmap.palette != 0) kctlFreePalette(bitmap.palette);
        benchmark::DoNotOptimize(image.pixels.data());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ThreadedLoad)->ThreadRange(1, 16)->Unit(benchmark::kMicrosecond)->UseRealTime();

// fltSave of a bitmap of the same size, each thread to a file of its own.
void BM_ThreadedSave(benchmark::State& state) {
    ilbmtest::HostBitmap bitmap =
        ilbmtest::makeBitmap(kWidth, kHeight, 8, ilbmtest::randomPixels(std::size_t{kWidth} * kHeight, 8, 23));
    ilbmtest::TestHost host;
    host.colors = ilbmtest::randomColors(256, 3);
    const std::string path = ilbmtest::tempPath("threads-save-" + std::to_string(state.thread_index()) + ".iff");
    for (auto _ : state) {
        if (ilbmtest::saveBitmap(path, bitmap, host, {}) != 1) state.SkipWithError("save failed");
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ThreadedSave)->ThreadRange(1, 16)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
