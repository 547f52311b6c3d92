// Saves whose rows are packed by worker threads: the same file, byte for
// byte, as the rows packed inline, whatever the number of workers and the
// size of the batches; every kernel call on the thread that called fltSave;
// the workers' memory counted and given back; a save that cannot have its
// memory or its threads goes on inline.
#include <gtest/gtest.h>

#include "core/result_codes.h"
#include "ilbm/write/save_workers.h"
#include "kernel/kernel_control.h"
#include "tests/support/save_checks.h"

using namespace ilbm;

namespace ilbmtest {
namespace {

// Every depth a save writes, widths off the 16-pixel plane word, heights
// off every batch size used below; one image large enough that the
// module's own choice starts workers (over 1 MiB of plane data), one over
// a single plane row per row.
std::vector<TestImage> images() {
    std::vector<TestImage> list;
    std::uint32_t seed = 1200;
    for (std::int32_t bits : {1, 2, 3, 4, 5, 6, 7, 8, 24}) list.push_back(testImage(37 + 6 * bits, 53, bits, seed++));
    list.push_back(testImage(16, 200, 8, seed++));
    list.push_back(testImage(1, 9, 24, seed++));
    list.push_back(testImage(4001, 3, 24, seed++));
    list.push_back(testImage(1000, 131, 24, seed++));  // 3 MiB of planes
    list.push_back(testImage(2050, 555, 8, seed++));   // 1.1 MiB
    return list;
}

std::string describe(const TestImage& image) {
    return std::to_string(image.width) + " x " + std::to_string(image.height) + " at " +
           std::to_string(image.bitsPerPixel);
}

struct Setting {
    std::int32_t workers, batchRows;
};

// Workers and batch rows: each batch a row, batches shorter than the
// images, the module's own batch size, and its own choice of both.
const Setting kSettings[] = {{1, 1}, {1, 0}, {2, 7}, {2, 0}, {3, 4}, {5, 16}, {8, 0}, {-1, 0}};

class SaveWorkers : public KernelResources {
protected:
    void TearDown() override {
        chooseSaveWorkers(-1);
        limitWorkerStarts(-1);
        KernelResources::TearDown();
    }

    Bytes saved(const TestImage& image, SaveOptions options = {}) {
        std::remove(path_.c_str());
        EXPECT_EQ(saveImage(path_, image, options), FLT_SUCCESS);
        return readFile(path_);
    }

    Bytes inlineFile(const TestImage& image, SaveOptions options = {}) {
        chooseSaveWorkers(0);
        return saved(image, options);
    }

    std::string path_ = tempPath("workers.iff");
};

TEST_F(SaveWorkers, FilesAreThoseOfTheInlinePath) {
    for (const TestImage& image : images()) {
        SCOPED_TRACE(describe(image));
        const Bytes expected = inlineFile(image);
        ASSERT_EQ(pageDiffers(path_, 1, image), "");
        for (const Setting setting : kSettings) {
            SCOPED_TRACE("workers " + std::to_string(setting.workers) + ", batch rows " +
                         std::to_string(setting.batchRows));
            chooseSaveWorkers(setting.workers, setting.batchRows);
            EXPECT_TRUE(saved(image) == expected);
        }
    }
}

// As a page appended to a multi-page file, and over an existing image:
// the rows start at other file positions, so the pieces end elsewhere.
TEST_F(SaveWorkers, PagesAndSavesOverAnImageAreThoseOfTheInlinePath) {
    const TestImage first = testImage(300, 40, 5, 7), page = testImage(1000, 131, 24, 8);
    for (const bool multi : {false, true}) {
        SCOPED_TRACE(multi ? "a second page" : "over an image");
        const SaveOptions options = multi ? multiPage() : SaveOptions{};
        Bytes expected;
        for (const std::int32_t workers : {0, 3}) {
            chooseSaveWorkers(0);
            std::remove(path_.c_str());
            ASSERT_EQ(saveImage(path_, first, options), FLT_SUCCESS);
            chooseSaveWorkers(workers, 5);
            ASSERT_EQ(saveImage(path_, page, options), FLT_SUCCESS);
            if (workers == 0) {
                expected = readFile(path_);
            } else {
                EXPECT_TRUE(readFile(path_) == expected);
            }
        }
        EXPECT_EQ(pageDiffers(path_, multi ? 2 : 1, page), "");
    }
}

// The workers compute only: allocations, writes, seeks and their release
// all come from the calling thread, and the save's blocks all go back.
TEST_F(SaveWorkers, EveryKernelCallIsMadeOnTheCallingThread) {
    const TestImage image = testImage(1000, 131, 24, 21);
    const Bytes expected = inlineFile(image);
    std::int32_t inlineAllocs = 0;
    for (const std::int32_t workers : {0, 4}) {
        chooseSaveWorkers(workers, 8);
        std::remove(path_.c_str());
        kctlReset();
        const std::int32_t blocks = kctlLiveBlocks();
        ASSERT_EQ(saveImage(path_, image), FLT_SUCCESS);
        for (const KctlService service : {KCTL_ALLOC, KCTL_READ, KCTL_SEEK, KCTL_WRITE, KCTL_OPEN}) {
            SCOPED_TRACE("service " + std::to_string(service));
            EXPECT_EQ(kctlCallsOnThisThread(service), kctlCalls(service));
        }
        EXPECT_GT(kctlCalls(KCTL_WRITE), 1);
        EXPECT_EQ(kctlLiveBlocks(), blocks);
        // The batches are one block more than the inline path takes.
        if (workers == 0) inlineAllocs = kctlCalls(KCTL_ALLOC);
        else EXPECT_EQ(kctlCalls(KCTL_ALLOC), inlineAllocs + 1);
        EXPECT_TRUE(readFile(path_) == expected);
    }
}

// No memory for the batches, or no thread to be had: the save goes on
// inline and succeeds; with fewer threads than asked, on those it has.
TEST_F(SaveWorkers, WithoutMemoryOrThreadsTheSaveGoesOnInline) {
    const TestImage image = testImage(1000, 131, 24, 22);
    const Bytes expected = inlineFile(image);
    // Each allocation of the save failing in turn: the batches' one is one
    // more that the save does without.
    std::int32_t survived[2] = {0, 0};
    for (const std::int32_t workers : {0, 4}) {
        chooseSaveWorkers(workers, 8);
        kctlReset();
        ASSERT_EQ(saveImage(path_, image), FLT_SUCCESS);
        const std::int32_t allocs = kctlCalls(KCTL_ALLOC);
        for (std::int32_t nth = 1; nth <= allocs; ++nth) {
            SCOPED_TRACE(std::to_string(workers) + " workers, allocation " + std::to_string(nth));
            std::remove(path_.c_str());
            kctlReset();
            kctlFailNth(KCTL_ALLOC, nth);
            const std::int32_t result = saveImage(path_, image);
            kctlReset();
            if (result == FLT_SUCCESS) {
                ++survived[workers == 0 ? 0 : 1];
                EXPECT_TRUE(readFile(path_) == expected);
            } else {
                EXPECT_TRUE(result == FLT_ERR_NO_MEMORY || result == FLT_ERR_NO_WORK_MEMORY) << result;
            }
        }
    }
    EXPECT_EQ(survived[1], survived[0] + 1);
    chooseSaveWorkers(4, 8);
    for (const std::int32_t starts : {0, 1, 3}) {
        SCOPED_TRACE(std::to_string(starts) + " threads to be had");
        limitWorkerStarts(starts);
        EXPECT_TRUE(saved(image) == expected);
    }
}

// A host that ends the save early, at a row inside a batch or at a
// batch's end, while batches are still out with the workers.
TEST_F(SaveWorkers, ASaveEndedByTheHostStopsItsWorkers) {
    const TestImage image = testImage(1000, 131, 24, 23);
    chooseSaveWorkers(3, 4);
    for (const std::int32_t row : {0, 3, 4, 50, 130}) {
        SCOPED_TRACE("conversion failing at row " + std::to_string(row));
        std::remove(path_.c_str());
        HostBitmap bitmap = makeBitmap(image.width, image.height, image.bitsPerPixel, image.values);
        TestHost host;
        host.failConvertAtRow = row;
        host.convertAnswer = 0;
        const std::int32_t blocks = kctlLiveBlocks();
        EXPECT_EQ(saveBitmap(path_, bitmap, host, {}), 0);
        EXPECT_EQ(host.ends, host.begins);
        EXPECT_EQ(kctlLiveBlocks(), blocks);
        EXPECT_TRUE(readFile(path_).empty());
    }
}

}  // namespace
}  // namespace ilbmtest
