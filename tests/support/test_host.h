// A small host for saving: a stand-in bitmap whose rows live in the
// descriptor's kernelPixels (in the bitmap's own row order), and the three
// conversion callbacks of a save request working on it.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "host/entry_points.h"
#include "tests/support/ilbm_builder.h"

namespace ilbmtest {

// A bitmap as the host holds it: rows of `bitsPerPixel`-bit pixels (most
// significant bit first; 24 bits as blue, green, red), whole 32-bit words.
struct HostBitmap {
    BitmapDescriptor descriptor{};
    Bytes rows;

    std::int32_t stride() const { return descriptor.kernelStride; }
};

// values: one pixel per entry, top row first (24 bits: 0xRRGGBB). The rows
// are stored in the order of `orientation`.
HostBitmap makeBitmap(std::int32_t width, std::int32_t height, std::int32_t bitsPerPixel,
                      const std::vector<std::uint32_t>& values, std::int32_t orientation = ORIENTATION_TOP_DOWN);
// Pixel x of a packed row.
std::uint32_t pixelAt(const std::uint8_t* row, std::int32_t x, std::int32_t bitsPerPixel);
// Deterministic pseudo-random pixel values of the given depth.
std::vector<std::uint32_t> randomPixels(std::size_t count, std::int32_t bitsPerPixel, std::uint32_t seed);
std::vector<HostColorEntry> randomColors(std::size_t count, std::uint32_t seed);

// What the host's callbacks saw and answer.
struct TestHost {
    std::vector<HostColorEntry> colors;  // handed over as the colour table
    std::int32_t beginAnswer = 1;
    std::int32_t convertAnswer = 1;
    std::int32_t failConvertAtRow = -1;  // answer convertAnswer from this row on
    // Observations.
    int begins = 0, ends = 0, converts = 0;
    bool endMisused = false;  // endConversion out of step with beginConversion
    bool orientationDuringSave = true;  // rows were top-down at every convert
    std::int32_t bitsAsked = 0;
    std::uint32_t flagsAtConvert = 0;
    // Threads of the process at the busiest convert, when counted.
    bool countThreads = false;
    int mostThreadsAtConvert = 0;

    // Owned by the conversion.
    Bytes rowBuffer;
    HostColorTable table{};
    HostBitmap* bitmap = nullptr;
};

struct SaveOptions {
    std::int32_t bitsPerPixel = -1;  // -1: the bitmap's own depth
    std::int32_t formatId = FMT_ILBM;
    std::uint32_t flags = 0;
    std::uint32_t placementFlags = 0;
    std::uint32_t placementPage = 0;
    const FltExtension* extension = nullptr;  // fltSaveEx with it when set
};

// Builds a SaveRequest for the test host and calls fltSave. The request's
// flags word as it stood afterwards goes to *flagsAfter when given.
std::int32_t saveBitmap(const std::string& path, HostBitmap& bitmap, TestHost& host, const SaveOptions& options,
                        std::uint32_t* flagsAfter = nullptr);
// Threads the process runs now (Linux: /proc/self/task; 0 elsewhere).
int threadsNow();
// Same with the file name pointer given as is (null allowed).
std::int32_t saveBitmapNamed(const char* name, HostBitmap& bitmap, TestHost& host, const SaveOptions& options,
                             std::uint32_t* flagsAfter = nullptr);

void writeBytes(const std::string& path, const Bytes& bytes);

}  // namespace ilbmtest
