// Calls the module's entry points the way a host does, and records what the
// host sees: the FileInfo, the bitmap fields, every band handed over.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "host/entry_points.h"
#include "host/kernel_services.h"
#include "kernel/kernel_control.h"
#include "tests/support/ilbm_builder.h"

namespace ilbmtest {

struct InfoResult {
    std::int32_t result;
    FileInfo info;
};
// Opens the file through the kernel, calls fltInfo (FileInfo prefilled
// with 0xA5 bytes so untouched fields show) and closes it.
InfoResult infoFor(const std::string& path, std::uint32_t page = 1);

struct Band {
    std::int32_t flags, firstRow, rows;
    Bytes data;
};

struct LoadResult {
    std::int32_t result = 0;
    BitmapDescriptor bitmap{};
    std::vector<Band> bands;
    std::vector<HostColorEntry> palette;  // read back from the palette handle
    std::int32_t paletteSize = -1;        // -1: no palette handle
    const Bytes& row(std::size_t y) const { return bands.at(y).data; }
};

// Loads a page; the callback copies `bytesPerLine` bytes of each band row
// (from fltInfo of the same page) and answers 0 from band `stopAt` on.
// The palette handed to the bitmap is read back and released. `beforeLoad`
// runs right before fltLoad (after the fltInfo), to arm kernel faults.
LoadResult loadFile(const std::string& path, std::uint32_t page = 1, int stopAt = -1,
                    const std::function<void()>& beforeLoad = {});

// fltLoadEx of pages `first` to `last` in one call, through the extension's
// nextPage (answering 0 after `last`): each page's bands and palette, and
// the call's result. `pages` holds every page that was started.
struct PagesResult {
    std::int32_t result = 0;
    std::vector<LoadResult> pages;
    std::vector<std::uint32_t> asked;  // the page numbers nextPage was called with
};
PagesResult loadPagesInOneCall(const std::string& path, std::uint32_t first, std::uint32_t last,
                               const std::function<void()>& beforeLoad = {});

// The same rows, band flags, palette and colour order.
bool sameBands(const LoadResult& a, const LoadResult& b);

// Unpacked host-row layouts, for comparing with other decoders.
std::vector<Rgb> rowToRgb(const LoadResult& load, std::size_t y, std::int32_t width, std::int32_t bitsPerPixel);

// What a host's kernel may answer from krnWrite instead of the bytes
// written: 0, 1, -1, the count asked plus one, and random words.
struct WriteAnswer {
    std::int32_t kind, value;  // for kctlWriteAnswer
    std::string name;
};
std::vector<WriteAnswer> oddWriteAnswers();

// Checks that a test leaves no kernel memory block, file handle or stray
// palette alive.
class KernelResources : public ::testing::Test {
protected:
    void SetUp() override {
        kctlReset();
        blocks_ = kctlLiveBlocks();
        handles_ = kctlOpenHandles();
        palettes_ = kctlLivePalettes();
    }
    void TearDown() override {
        kctlReset();
        EXPECT_EQ(kctlLiveBlocks(), blocks_) << "memory blocks leaked";
        EXPECT_EQ(kctlOpenHandles(), handles_) << "file handles left open";
        // loadFile releases the palette it was handed; any other is a leak.
        EXPECT_EQ(kctlLivePalettes(), palettes_) << "palettes made but not handed over";
    }

private:
    std::int32_t blocks_ = 0, handles_ = 0, palettes_ = 0;
};

}  // namespace ilbmtest
