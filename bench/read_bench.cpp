// The read side's hot paths, one 4096-pixel row at a time.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "bench/bench_images.h"
#include "core/filter_context.h"
#include "host/kernel_services.h"
#include "ilbm/read/decode/byterun1_unpack.h"
#include "ilbm/read/decode/ham_decode.h"
#include "ilbm/read/colours/line_palette.h"
#include "ilbm/read/decode/plane_convert.h"

using namespace ilbm;

namespace {

using ilbmbench::BigImage;
using ilbmbench::kBigSide;

constexpr std::int32_t kPlaneRowBytes = planeRowBytesFor(kBigSide);

std::vector<std::uint8_t> randomBytes(std::size_t count, std::uint64_t seed) {
    ilbmbench::Noise noise{seed};
    std::vector<std::uint8_t> bytes(count);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(noise.next());
    return bytes;
}

std::vector<std::uint8_t*> planePointers(std::vector<std::uint8_t>& raw, std::int32_t planes) {
    std::vector<std::uint8_t*> rows(static_cast<std::size_t>(planes));
    for (std::int32_t k = 0; k < planes; ++k) rows[static_cast<std::size_t>(k)] = raw.data() + k * kPlaneRowBytes;
    return rows;
}

std::int32_t bodyDataOffset(const ilbmtest::Bytes& file) {
    const char id[] = {'B', 'O', 'D', 'Y'};
    const auto at = std::search(file.begin(), file.end(), id, id + 4);
    return static_cast<std::int32_t>(at - file.begin()) + 8;
}

// Unpacks the first rows of a big image's BODY through the stand-in kernel,
// from one read-ahead kept across the rows, as the row reader does it.
void BM_UnpackRows(benchmark::State& state) {
    const auto kind = static_cast<BigImage>(state.range(0));
    const std::int32_t planes = kind == BigImage::Rgb24 ? 24 : 8;
    const std::int32_t rowLength = planes * kPlaneRowBytes;
    const std::int32_t body = bodyDataOffset(ilbmbench::bigImageFile(kind));
    const std::int32_t file = krnOpen(ilbmbench::bigImagePath(kind).c_str(), KRN_O_UNTRANSLATED, KRN_PERM_READ);
    std::vector<std::uint8_t> row(static_cast<std::size_t>(rowLength));
    constexpr int kRows = 256;
    for (auto _ : state) {
        krnSeek(file, body, KRN_SEEK_SET);
        BodySource source{};
        if (openBodySource(source, file, body, kBodyRunsToFileEnd) != 1) state.SkipWithError("no read-ahead");
        for (int y = 0; y < kRows; ++y) {
            if (unpackRow(source, row.data(), rowLength) != 1) state.SkipWithError("unpack failed");
        }
        closeBodySource(source);
        benchmark::DoNotOptimize(row.data());
    }
    krnClose(file);
    state.SetBytesProcessed(state.iterations() * kRows * rowLength);
}
BENCHMARK(BM_UnpackRows)
    ->ArgName("image")
    ->Arg(static_cast<int>(BigImage::Rgb24))
    ->Arg(static_cast<int>(BigImage::Ham8))
    ->Arg(static_cast<int>(BigImage::Indexed8));

// Plane rows in, packed pixel fields out; bytes counted on the plane side.
template <auto Convert>
void planesToPixelsBench(benchmark::State& state) {
    const auto planes = static_cast<std::int32_t>(state.range(0));
    std::vector<std::uint8_t> raw = randomBytes(static_cast<std::size_t>(planes * kPlaneRowBytes), 7);
    const std::vector<std::uint8_t*> rows = planePointers(raw, planes);
    const std::int32_t targetBytes = hostBytesPerLine(kBigSide, planes);
    std::vector<std::uint8_t> target(static_cast<std::size_t>(targetBytes));
    for (auto _ : state) {
        Convert(rows.data(), planes, kPlaneRowBytes, target.data(), targetBytes);
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * planes * kPlaneRowBytes);
}

void BM_PlanesToPixels(benchmark::State& state) { planesToPixelsBench<planesToPixels>(state); }
BENCHMARK(BM_PlanesToPixels)->ArgName("planes")->Arg(1)->Arg(4)->Arg(5)->Arg(8)->Arg(24);

// The word-wide form that targets without the vector forms run.
void BM_PlanesToPixelsPortable(benchmark::State& state) { planesToPixelsBench<planesToPixelsPortable>(state); }
BENCHMARK(BM_PlanesToPixelsPortable)->ArgName("planes")->Arg(8)->Arg(24);

struct HamRow {
    std::vector<std::uint8_t> raw, values, band, base;
    std::vector<std::uint8_t*> rows;

    explicit HamRow(std::int32_t planes)
        : raw(randomBytes(static_cast<std::size_t>(planes * kPlaneRowBytes), 11)),
          values(kBigSide),
          band(3 * kBigSide),
          base(randomBytes(4 * 64, 13)),
          rows(planePointers(raw, planes)) {
        planesToPixels(rows.data(), planes, kPlaneRowBytes, values.data(), kBigSide);
    }
};

// Hold-and-modify decoding alone, from values already packed; bytes counted
// on the pixel side.
void BM_HamDecode(benchmark::State& state) {
    const auto planes = static_cast<std::int32_t>(state.range(0));
    HamRow row(planes);
    const std::int32_t baseCount = planes == 6 ? 16 : 64;
    for (auto _ : state) {
        decodeHamRow(row.values.data(), planes, kBigSide, row.base.data(), baseCount, row.band.data());
        benchmark::DoNotOptimize(row.band.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * 3 * kBigSide);
}
BENCHMARK(BM_HamDecode)->ArgName("planes")->Arg(5)->Arg(6)->Arg(8);

// What the row reader does for a HAM row after unpacking: planes to values,
// then decoding.
void BM_HamRow(benchmark::State& state) {
    const auto planes = static_cast<std::int32_t>(state.range(0));
    HamRow row(planes);
    const std::int32_t baseCount = planes == 6 ? 16 : 64;
    for (auto _ : state) {
        planesToPixels(row.rows.data(), planes, kPlaneRowBytes, row.values.data(), kBigSide);
        decodeHamRow(row.values.data(), planes, kBigSide, row.base.data(), baseCount, row.band.data());
        benchmark::DoNotOptimize(row.band.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * 3 * kBigSide);
}
BENCHMARK(BM_HamRow)->ArgName("planes")->Arg(6)->Arg(8);

// The palette stage of an image with a per-line palette, beside HAM
// decoding: 16 registers change before every row, then the row's values go
// through the line's table (colour-mapped at 4, 5 and 8 planes, HAM at 6);
// bytes counted on the pixel side.
void BM_LinePaletteRow(benchmark::State& state) {
    const auto planes = static_cast<std::int32_t>(state.range(0));
    const bool ham = planes == 6;
    HamRow row(planes);
    constexpr std::int32_t kLines = 1024;
    std::vector<ColourChange> list;
    for (std::int32_t y = 0; y < kLines; ++y)
        for (std::int32_t reg = 0; reg < 16; ++reg)
            list.push_back({y, static_cast<std::uint8_t>(reg), {static_cast<std::uint8_t>(y), static_cast<std::uint8_t>(reg), 7}});
    const LineChanges changes{list.data(), static_cast<std::int32_t>(list.size()), 1};
    LinePalette palette;
    std::int32_t line = kLines;
    for (auto _ : state) {
        if (line == kLines) {
            beginLinePalette(palette, row.base.data(), 64, changes, false);
            line = 0;
        }
        lineRowToRgb(palette, line++, row.values.data(), planes, kBigSide, ham, row.band.data());
        benchmark::DoNotOptimize(row.band.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * 3 * kBigSide);
}
BENCHMARK(BM_LinePaletteRow)->ArgName("planes")->Arg(4)->Arg(5)->Arg(6)->Arg(8);

}  // namespace
