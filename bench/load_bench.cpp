// Whole loads of the 4096 x 4096 images through fltLoad and the stand-in
// kernel; the callback copies each band into an image the host keeps, as a
// host would. Bytes counted on the pixel side.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "bench/bench_images.h"
#include "frame/filter_context.h"
#include "host/entry_points.h"
#include "kernel/kernel_control.h"

namespace {

using ilbmbench::BigImage;
using ilbmbench::kBigSide;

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

void BM_Load(benchmark::State& state) {
    const auto kind = static_cast<BigImage>(state.range(0));
    const std::string& path = ilbmbench::bigImagePath(kind);
    const std::int32_t bitsPerPixel = kind == BigImage::Indexed8 ? 8 : 24;
    HostImage image{{}, hostBytesPerLine(kBigSide, bitsPerPixel)};
    image.pixels.resize(static_cast<std::size_t>(image.bytesPerLine) * kBigSide);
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
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(image.pixels.size()));
    state.counters["file_MiB"] = static_cast<double>(ilbmbench::bigImageFile(kind).size()) / (1 << 20);
}
BENCHMARK(BM_Load)
    ->ArgName("image")
    ->Arg(static_cast<int>(BigImage::Rgb24))
    ->Arg(static_cast<int>(BigImage::Ham8))
    ->Arg(static_cast<int>(BigImage::Indexed8))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
