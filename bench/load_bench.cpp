// Whole loads of the 4096 x 4096 images through fltLoad and the stand-in
// kernel; the callback copies each band into an image the host keeps, as a
// host would. Bytes counted on the pixel side.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_images.h"
#include "core/filter_context.h"
#include "host/entry_points.h"
#include "kernel/kernel_control.h"
#include "tests/support/test_host.h"

using namespace ilbm;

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

// fltLoad of page 1 into the host's image; false when it fails.
bool loadInto(const std::string& path, HostImage& image) {
    BitmapDescriptor bitmap{};
    LoadRequest request = loadRequestFor(path.c_str(), &bitmap, keepBand, reinterpret_cast<HostValue>(&image));
    const bool loaded = fltLoad(&request) == 1;
    if (bitmap.palette != 0) kctlFreePalette(bitmap.palette);
    benchmark::DoNotOptimize(image.pixels.data());
    return loaded;
}

// plain:1 opens the file through the kernel without its read buffer, every
// krnRead one platform read, as a host's kernel may be.
void BM_Load(benchmark::State& state) {
    const auto kind = static_cast<BigImage>(state.range(0));
    kctlPlainReads(static_cast<std::int32_t>(state.range(1)));
    const std::string& path = ilbmbench::bigImagePath(kind);
    const std::int32_t bitsPerPixel = kind == BigImage::Indexed8 ? 8 : 24;
    HostImage image{{}, hostBytesPerLine(kBigSide, bitsPerPixel)};
    image.pixels.resize(static_cast<std::size_t>(image.bytesPerLine) * kBigSide);
    for (auto _ : state) {
        if (!loadInto(path, image)) state.SkipWithError("load failed");
    }
    kctlPlainReads(0);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(image.pixels.size()));
    state.counters["file_MiB"] = static_cast<double>(ilbmbench::bigImageFile(kind).size()) / (1 << 20);
}
BENCHMARK(BM_Load)
    ->ArgNames({"image", "plain"})
    ->ArgsProduct({{static_cast<int>(BigImage::Rgb24), static_cast<int>(BigImage::Deep24),  // the same pixels as a FORM DEEP
                    static_cast<int>(BigImage::Ham8), static_cast<int>(BigImage::Indexed8)},
                   {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Loads from several threads at once, which a host may make on different
// files: every row takes kernel calls (a block, reads), so this shows what
// the kernel's locks cost as threads are added. With perfect scaling the
// loads per second grow with the thread count. One 1024 x 256 8-plane
// ByteRun1 file with a colour map, read by every thread into an image of
// its own.
constexpr std::uint32_t kSharedWidth = 1024;
constexpr std::uint32_t kSharedHeight = 256;

const std::string& sharedFile() {
    static const std::string path = [] {
        ilbmtest::Image picture = ilbmtest::image(kSharedWidth, kSharedHeight, 8);
        picture.pixels = ilbmtest::randomPixels(std::size_t{kSharedWidth} * kSharedHeight, 8, 17);
        picture.compression = 1;
        std::vector<ilbmtest::Rgb> colours(256);
        for (std::size_t i = 0; i < colours.size(); ++i)
            colours[i] = {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(255 - i), 7};
        picture.colors = colours;
        return ilbmtest::writeTemp(picture.file(), "threads-shared.iff");
    }();
    return path;
}

void BM_ThreadedLoad(benchmark::State& state) {
    const std::string& path = sharedFile();
    HostImage image{{}, hostBytesPerLine(kSharedWidth, 8)};
    image.pixels.resize(static_cast<std::size_t>(image.bytesPerLine) * kSharedHeight);
    for (auto _ : state) {
        if (!loadInto(path, image)) state.SkipWithError("load failed");
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ThreadedLoad)->ThreadRange(1, 16)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
