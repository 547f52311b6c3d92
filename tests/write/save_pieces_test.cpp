// Saves reach the file in a few large writes: the bytes are those of the
// plain per-row rules whatever the pieces' boundaries fall on, a write that
// fails or lands short anywhere fails the save, and a large save makes at
// most one write or seek per 32 KiB of file.
#include <gtest/gtest.h>


#include "core/result_codes.h"
#include "kernel/kernel_control.h"
#include "tests/support/save_checks.h"
#include "tests/write/reference_write.h"

using namespace ilbm;

namespace ilbmtest {
namespace {

void put32(Bytes& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

void putText(Bytes& out, const char* id) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(id[i]));
}

// The file the plain rules make of the image: each host row to planes bit
// by bit, each plane row packed byte by byte, one row after the other.
Bytes expectedFile(const TestImage& image) {
    const HostBitmap bitmap = makeBitmap(image.width, image.height, image.bitsPerPixel, image.values);
    const std::int32_t planes = image.bitsPerPixel;
    const std::int32_t planeRowBytes = (image.width + 15) / 16 * 2;
    const std::int32_t rowBytes = (image.width * planes + 31) / 32 * 4;
    Bytes body;
    Bytes work(static_cast<std::size_t>(planeRowBytes) * static_cast<std::size_t>(planes));
    Bytes packed(2 * static_cast<std::size_t>(planeRowBytes) + 5);
    std::vector<std::uint8_t*> rows(static_cast<std::size_t>(planes));
    for (std::int32_t k = 0; k < planes; ++k) rows[static_cast<std::size_t>(k)] = work.data() + k * planeRowBytes;
    for (std::int32_t y = 0; y < image.height; ++y) {
        std::fill(work.begin(), work.end(), 0);
        reference::pixelsToPlanes(bitmap.rows.data() + static_cast<std::size_t>(y) * bitmap.stride(), rowBytes,
                                  planes, rows.data(), planeRowBytes);
        for (std::int32_t k = 0; k < planes; ++k) {
            const std::int32_t n = reference::packByteRun1(rows[static_cast<std::size_t>(k)], planeRowBytes,
                                                           packed.data());
            body.insert(body.end(), packed.begin(), packed.begin() + n);
        }
    }
    // The length is the data's; the pad byte follows it, uncounted.
    const auto bodyLength = static_cast<std::uint32_t>(body.size());
    body.resize(body.size() + (body.size() & 1), 0);

    const auto w = static_cast<std::uint32_t>(image.width), h = static_cast<std::uint32_t>(image.height);
    Bytes chunks;
    putText(chunks, "ILBM");
    putText(chunks, "BMHD");
    put32(chunks, 20);
    put32(chunks, w << 16 | h);
    put32(chunks, 0);
    for (const std::uint32_t byte : {static_cast<std::uint32_t>(planes), 0u, 1u, 0u, 0u, 0u, 1u, 1u})
        chunks.push_back(static_cast<std::uint8_t>(byte));
    put32(chunks, w << 16 | h);
    if (planes <= 8) {
        putText(chunks, "CMAP");
        put32(chunks, 3u << planes);
        for (const HostColorEntry& c : image.colors) {
            chunks.push_back(c.red);
            chunks.push_back(c.green);
            chunks.push_back(c.blue);
        }
    }
    putText(chunks, "BODY");
    put32(chunks, bodyLength);
    chunks.insert(chunks.end(), body.begin(), body.end());
    Bytes file;
    putText(file, "FORM");
    put32(file, static_cast<std::uint32_t>(chunks.size()));
    file.insert(file.end(), chunks.begin(), chunks.end());
    return file;
}

// Random 4096-pixel rows at 24 bits pack to about 12.4 KB, so these fill
// one piece, end just before or after a piece's end, or span several; the
// widest rows a save takes bring the most a single plane row can.
std::vector<TestImage> imagesAroundPieces() {
    std::vector<TestImage> images;
    std::uint32_t seed = 500;
    for (std::int32_t height : {1, 20, 21, 22, 23, 43, 64}) images.push_back(testImage(4096, height, 24, seed++));
    images.push_back(testImage(65535, 3, 24, seed++));
    images.push_back(testImage(65535, 40, 1, seed++));
    images.push_back(testImage(3000, 90, 8, seed++));
    images.push_back(testImage(777, 301, 5, seed++));
    return images;
}

std::string describe(const TestImage& image) {
    return std::to_string(image.width) + " x " + std::to_string(image.height) + " at " +
           std::to_string(image.bitsPerPixel);
}

class SavePieces : public KernelResources {};

TEST_F(SavePieces, FilesAreThoseOfThePlainRulesWhereverThePiecesEnd) {
    const std::string path = tempPath("pieces.iff");
    for (const TestImage& image : imagesAroundPieces()) {
        SCOPED_TRACE(describe(image));
        ASSERT_EQ(saveImage(path, image), FLT_SUCCESS);
        const Bytes expected = expectedFile(image);
        EXPECT_TRUE(readFile(path) == expected) << "file of " << readFile(path).size() << " bytes, expected "
                                                << expected.size();
        // The same bytes whatever krnWrite answers, and as a page.
        kctlWriteAnswer(KCTL_ANSWER_RANDOM, 77);
        ASSERT_EQ(saveImage(path, image), FLT_SUCCESS);
        kctlReset();
        EXPECT_TRUE(readFile(path) == expected);
        std::remove(path.c_str());
        ASSERT_EQ(saveImage(path, image, multiPage()), FLT_SUCCESS);
        const Bytes file = readFile(path);
        ASSERT_EQ(file.size(), 12 + expected.size());
        EXPECT_TRUE(Bytes(file.begin() + 12, file.end()) == expected);
    }
}

// A save spanning several pieces, with each of its writes and seeks failing
// in turn and each write landing half: never success for a file that is not
// whole, a short write always FLT_ERR_FILE_CREATE, a page appended to a
// multi-page file taken away again. With the rows packed inline and by
// worker threads in batches of 5 rows, which are still out when a write fails.
TEST_F(SavePieces, AFailedOrShortWriteOfAnyPieceFailsTheSave) {
    const TestImage image = testImage(4096, 64, 24, 31);
    const TestImage first = testImage(40, 10, 4, 32);
    const std::string path = tempPath("pieces-faults.iff");
    Bytes inlineDone;
    for (const auto& [workers, multi] : {std::pair{0, false}, {0, true}, {3, false}, {3, true}}) {
        SCOPED_TRACE(std::string(multi ? "appended page" : "single image") + ", workers " + std::to_string(workers));
        const ChosenSaveWorkers chosen(workers, 5);
        const auto prepare = [&] {
            std::remove(path.c_str());
            if (multi) {
                ASSERT_EQ(saveImage(path, first, multiPage()), FLT_SUCCESS);
            }
        };
        prepare();
        const Bytes before = readFile(path);
        kctlReset();
        ASSERT_EQ(saveImage(path, image, multi ? multiPage() : SaveOptions{}), FLT_SUCCESS);
        const std::int32_t writes = kctlCalls(KCTL_WRITE), seeks = kctlCalls(KCTL_SEEK);
        const Bytes done = readFile(path);
        ASSERT_GE(writes, 3) << "the image should take several pieces";
        if (!multi && workers == 0) inlineDone = done;
        if (!multi) {
            EXPECT_TRUE(done == inlineDone);
        }
        struct Fault {
            KctlService service;
            std::int32_t nth;
            bool half;
        };
        std::vector<Fault> faults;
        for (std::int32_t n = 1; n <= writes; ++n) faults.push_back({KCTL_WRITE, n, false});
        for (std::int32_t n = 1; n <= writes; ++n) faults.push_back({KCTL_WRITE, n, true});
        for (std::int32_t n = 1; n <= seeks; ++n) faults.push_back({KCTL_SEEK, n, false});
        for (const Fault& fault : faults) {
            SCOPED_TRACE(std::string(fault.half ? "half of write " : fault.service == KCTL_WRITE ? "write " : "seek ") +
                         std::to_string(fault.nth));
            prepare();
            kctlReset();
            if (fault.half) {
                kctlWriteAnswer(KCTL_ANSWER_COUNT_PLUS, 0);
                kctlShortWriteNth(fault.nth);
            } else {
                kctlFailNth(fault.service, fault.nth);
            }
            const std::int32_t result = saveImage(path, image, multi ? multiPage() : SaveOptions{});
            kctlReset();
            if (result == FLT_SUCCESS) {
                EXPECT_TRUE(readFile(path) == done) << "success reported for a file not whole";
                continue;
            }
            if (fault.service == KCTL_WRITE) {
                EXPECT_EQ(result, FLT_ERR_FILE_CREATE);
            }
            if (multi) {
                EXPECT_TRUE(readFile(path) == before) << "the failed page was left in the file";
            }
        }
    }
}

// A 4096 x 4096 save at 24 bits, of pixels that pack to nothing and of
// pixels that pack not at all, and one at 8 bits, each to a new file: at
// most one write or seek per 32 KiB of the file, with the kernel's buffer
// and without; a small image is one write.
TEST_F(SavePieces, LargeSavesMakeAtMostOneWriteOrSeekPer32KiB) {
    const std::string path = tempPath("pieces-calls.iff");
    TestImage flatPixels = testImage(4096, 4096, 24, 40);
    std::fill(flatPixels.values.begin(), flatPixels.values.end(), 0x204060u);
    const TestImage& flat = flatPixels;
    const TestImage noise = testImage(4096, 4096, 24, 41);
    for (const TestImage* image : {&flat, &noise}) {
        for (const bool plain : {false, true}) {
            SCOPED_TRACE(std::string(image == &flat ? "flat" : "noise") + (plain ? ", plain kernel" : ""));
            kctlPlainReads(plain ? 1 : 0);
            std::remove(path.c_str());
            kctlReset();
            ASSERT_EQ(saveImage(path, *image), FLT_SUCCESS);
            const std::int32_t calls = kctlCalls(KCTL_WRITE) + kctlCalls(KCTL_SEEK);
            kctlPlainReads(0);
            const auto size = static_cast<std::int64_t>(readFile(path).size());
            RecordProperty(std::string(image == &flat ? "flat" : "noise") + "_calls", std::to_string(calls));
            EXPECT_LE(calls, std::max<std::int64_t>(1, size / 32768)) << size << " bytes";
            EXPECT_EQ(pageDiffers(path, 1, *image), "");
        }
    }
    std::remove(path.c_str());
    kctlReset();
    ASSERT_EQ(saveImage(path, testImage(4096, 4096, 8, 42)), FLT_SUCCESS);
    EXPECT_LE(kctlCalls(KCTL_WRITE) + kctlCalls(KCTL_SEEK), static_cast<std::int64_t>(readFile(path).size()) / 32768);
    std::remove(path.c_str());
    kctlReset();
    ASSERT_EQ(saveImage(path, testImage(64, 20, 8, 43)), FLT_SUCCESS);
    EXPECT_EQ(kctlCalls(KCTL_WRITE), 1);
}

}  // namespace
}  // namespace ilbmtest
