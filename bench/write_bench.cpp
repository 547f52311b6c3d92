// The write side's hot paths, one 4096-pixel row at a time, and whole saves
// of a 4096 x 4096 image through fltSave and the stand-in kernel.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "bench/bench_images.h"
#include "core/filter_context.h"
#include "ilbm/write/byterun1_pack.h"
#include "ilbm/write/pixels_to_planes.h"
#include "tests/support/save_checks.h"
#include "tests/support/test_host.h"

using namespace ilbm;

namespace {

using ilbmbench::kBigSide;

constexpr std::int32_t kPlaneRowBytes = planeRowBytesFor(kBigSide);

// Smooth values with noise in the low bits, as the read benchmarks' images.
std::vector<std::uint32_t> imagePixels(std::size_t count, std::int32_t bitsPerPixel, std::uint64_t seed) {
    ilbmbench::Noise noise{seed};
    std::vector<std::uint32_t> values(count);
    const std::uint32_t mask = bitsPerPixel == 24 ? 0xFFFFFFu : (1u << bitsPerPixel) - 1;
    for (std::size_t i = 0; i < count; ++i) {
        const auto x = static_cast<std::uint32_t>(i % kBigSide), y = static_cast<std::uint32_t>(i / kBigSide);
        const std::uint32_t level = (x * 3 + y * 5) / 32 + ((noise.next() & 7) == 0 ? noise.next() & 3 : 0);
        values[i] = (bitsPerPixel == 24 ? level * 0x010101u + (x / 16) : level) & mask;
    }
    return values;
}

// One host row of `planes`-bit pixels (most significant bit first; 24 bits
// as blue, green, red), whole 32-bit words.
std::vector<std::uint8_t> hostRow(std::int32_t planes) {
    const ilbmtest::HostBitmap bitmap = ilbmtest::makeBitmap(kBigSide, 1, planes, imagePixels(kBigSide, planes, 5));
    return bitmap.rows;
}

using PlanesForm = void (*)(const std::uint8_t*, std::int32_t, std::int32_t, std::uint8_t* const*, std::int32_t);

void pixelsToPlanesThrough(benchmark::State& state, PlanesForm form) {
    const auto planes = static_cast<std::int32_t>(state.range(0));
    const std::vector<std::uint8_t> row = hostRow(planes);
    std::vector<std::uint8_t> work(static_cast<std::size_t>(planes) * kPlaneRowBytes);
    std::vector<std::uint8_t*> planeRows(static_cast<std::size_t>(planes));
    for (std::int32_t k = 0; k < planes; ++k) planeRows[static_cast<std::size_t>(k)] = work.data() + k * kPlaneRowBytes;
    for (auto _ : state) {
        std::memset(work.data(), 0, work.size());  // as the row writer does
        form(row.data(), static_cast<std::int32_t>(row.size()), planes, planeRows.data(), kPlaneRowBytes);
        benchmark::DoNotOptimize(work.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(row.size()));
}

// The widest form the processor runs, as a save picks it.
void BM_PixelsToPlanes(benchmark::State& state) { pixelsToPlanesThrough(state, pixelsToPlanes); }
BENCHMARK(BM_PixelsToPlanes)->ArgName("planes")->Arg(1)->Arg(4)->Arg(8)->Arg(24);

#if ILBM_SSE2_FORMS
// The SSE2 form alone, which the 32-bit build and processors without AVX2
// run.
void BM_PixelsToPlanesSse2(benchmark::State& state) { pixelsToPlanesThrough(state, pixelsToPlanesSse2); }
BENCHMARK(BM_PixelsToPlanesSse2)->ArgName("planes")->Arg(8)->Arg(24);
#endif

// Every plane row of a 4096-pixel row packed on its own, as the row writer
// packs them.
void BM_PackRow(benchmark::State& state) {
    const auto planes = static_cast<std::int32_t>(state.range(0));
    const std::vector<std::uint8_t> row = hostRow(planes);
    std::vector<std::uint8_t> work(static_cast<std::size_t>(planes) * kPlaneRowBytes);
    std::vector<std::uint8_t*> planeRows(static_cast<std::size_t>(planes));
    for (std::int32_t k = 0; k < planes; ++k) planeRows[static_cast<std::size_t>(k)] = work.data() + k * kPlaneRowBytes;
    pixelsToPlanes(row.data(), static_cast<std::int32_t>(row.size()), planes, planeRows.data(), kPlaneRowBytes);
    std::vector<std::uint8_t> packed(static_cast<std::size_t>(planes) * packedBound(kPlaneRowBytes));
    for (auto _ : state) {
        std::int32_t length = 0;
        for (std::int32_t k = 0; k < planes; ++k)
            length += packByteRun1(planeRows[static_cast<std::size_t>(k)], kPlaneRowBytes, packed.data() + length);
        benchmark::DoNotOptimize(length);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(work.size()));
}
BENCHMARK(BM_PackRow)->ArgName("planes")->Arg(1)->Arg(4)->Arg(8)->Arg(24);

// The plane rows of 64 rows spread over a benchmark image (0: 24 planes,
// 2: 8 planes), the pixels that bench/compare-peers.sh saves, each plane
// row packed on its own as the row writer does.
void BM_PackImageRows(benchmark::State& state) {
    const auto kind = static_cast<ilbmbench::BigImage>(state.range(0));
    const ilbmtest::Image& img = ilbmbench::bigImage(kind);
    std::vector<ilbmtest::Bytes> rows;
    for (std::uint32_t r = 0; r < 64; ++r) {
        const auto from = img.pixels.begin() + static_cast<std::ptrdiff_t>(std::size_t{r} * 64 * img.width);
        rows.push_back(ilbmtest::planarRow(std::vector<std::uint32_t>(from, from + img.width), img.planes));
    }
    const auto planes = static_cast<std::int32_t>(img.planes);
    std::vector<std::uint8_t> packed(static_cast<std::size_t>(planes) * packedBound(kPlaneRowBytes));
    for (auto _ : state) {
        for (const ilbmtest::Bytes& row : rows) {
            std::int32_t length = 0;
            for (std::int32_t k = 0; k < planes; ++k)
                length += packByteRun1(row.data() + k * kPlaneRowBytes, kPlaneRowBytes, packed.data() + length);
            benchmark::DoNotOptimize(length);
        }
    }
    state.SetBytesProcessed(state.iterations() * 64 * static_cast<std::int64_t>(rows[0].size()));
}
BENCHMARK(BM_PackImageRows)->ArgName("image")->Arg(0)->Arg(2);

// fltSave of a whole 4096 x 4096 bitmap at its own depth; the host's
// conversion copies each row out of the bitmap. Into a new file each time,
// as ilbmtool saves, or over the image the previous round saved.
void timeSaves(benchmark::State& state, bool overImage, std::int32_t workers = -1) {
    const auto planes = static_cast<std::int32_t>(state.range(0));
    const ilbmtest::ChosenSaveWorkers chosen(workers, 0);
    const std::size_t count = std::size_t{kBigSide} * kBigSide;
    ilbmtest::HostBitmap bitmap = ilbmtest::makeBitmap(kBigSide, kBigSide, planes, imagePixels(count, planes, 9));
    ilbmtest::TestHost host;
    if (planes <= 8) host.colors = ilbmtest::randomColors(std::size_t{1} << planes, 3);
    const std::string path = ilbmtest::tempPath("save-bench.iff");
    if (overImage && ilbmtest::saveBitmap(path, bitmap, host, {}) != 1) state.SkipWithError("first save failed");
    for (auto _ : state) {
        if (!overImage) {
            state.PauseTiming();
            std::remove(path.c_str());
            state.ResumeTiming();
        }
        if (ilbmtest::saveBitmap(path, bitmap, host, {}) != 1) state.SkipWithError("save failed");
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bitmap.rows.size()));
}

void BM_Save(benchmark::State& state) { timeSaves(state, false); }
BENCHMARK(BM_Save)->ArgName("planes")->Arg(8)->Arg(24)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same saves with the rows packed inline (workers 0) and by 1 to 8
// worker threads (-1: the module's default, which is the caller's thread
// alone: a host that wants workers lends them).
void BM_SaveWorkers(benchmark::State& state) {
    timeSaves(state, false, static_cast<std::int32_t>(state.range(1)));
}
BENCHMARK(BM_SaveWorkers)
    ->ArgNames({"planes", "workers"})
    ->ArgsProduct({{24, 8}, {0, 1, 2, 3, 4, 6, 8, -1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Over an existing image of the same size: the new image is written behind
// the old one, moved to the start and the file cut, so that a failure keeps
// the old image. Against BM_Save: the price of the move.
void BM_SaveOverImage(benchmark::State& state) { timeSaves(state, true); }
BENCHMARK(BM_SaveOverImage)->ArgName("planes")->Arg(8)->Arg(24)->Unit(benchmark::kMillisecond)->UseRealTime();

// Saves from several threads at once, each to a file of its own: what the
// kernel's locks cost as threads are added (see BM_ThreadedLoad).
void BM_ThreadedSave(benchmark::State& state) {
    constexpr std::int32_t kWidth = 1024, kHeight = 256;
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
