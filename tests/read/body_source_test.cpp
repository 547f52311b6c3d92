// The read-ahead of the image data on its own: rows taken plainly across
// its refills and past its size, the data's end, kernel faults, and how few
// kernel calls it makes.
#include "core/result_codes.h"
#include "ilbm/read/readahead/body_source.h"
#include "ilbm/read/readahead/plane_sources.h"
#include "tests/support/host_calls.h"

using namespace ilbm;
using namespace ilbmtest;

namespace {

class BodySourceTest : public KernelResources {};

Bytes numbered(std::size_t n) {
    Bytes out(n);
    for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
    return out;
}

struct Opened {
    std::int32_t file;
    BodySource source;
};

Opened openAt(const std::string& path, std::int32_t start, std::int32_t end, std::int32_t capacity) {
    Opened o{krnOpen(path.c_str(), KRN_O_UNTRANSLATED, KRN_PERM_READ), {}};
    EXPECT_GE(o.file, 0);
    krnSeek(o.file, start, KRN_SEEK_SET);
    EXPECT_EQ(openBodySourceSized(o.source, o.file, start, end, capacity), FLT_SUCCESS);
    return o;
}

void close(Opened& o) {
    closeBodySource(o.source);
    krnClose(o.file);
}

}  // namespace

TEST_F(BodySourceTest, RowsComeWholeAndInOrderWhateverTheBlockSize) {
    const Bytes file = numbered(20000);
    const std::string path = writeTemp(file, "data.bin");
    // Rows shorter than the block, as long, and longer (read straight into
    // the row); blocks of the smallest size, odd sizes and the usual one.
    for (const std::int32_t capacity : {kLongestPacket, 1000, 4096, kBodySourceBytes}) {
        for (const std::int32_t rowLength : {0, 1, 300, 999, 1000, 1001, 5000}) {
            SCOPED_TRACE(testing::Message() << "block " << capacity << ", rows of " << rowLength);
            const std::int32_t start = 17;
            Opened o = openAt(path, start, static_cast<std::int32_t>(file.size()), capacity);
            Bytes row(static_cast<std::size_t>(rowLength) + 1, 0xEE);
            std::int32_t at = start;
            for (int r = 0; r < 3; ++r) {
                ASSERT_EQ(takeBodyBytes(o.source, row.data(), rowLength), FLT_SUCCESS) << "row " << r;
                EXPECT_EQ(Bytes(row.begin(), row.end() - 1), Bytes(file.begin() + at, file.begin() + at + rowLength));
                EXPECT_EQ(row.back(), 0xEE);  // nothing past the row
                at += rowLength;
                EXPECT_EQ(bodyPosition(o.source), at);
            }
            // The kernel stands where the source's last read ended.
            EXPECT_EQ(krnSeek(o.file, 0, KRN_SEEK_CUR), o.source.heldFrom + o.source.count);
            close(o);
        }
    }
}

TEST_F(BodySourceTest, NothingAtOrPastTheDataEndIsRead) {
    const Bytes file = numbered(3000);
    const std::string path = writeTemp(file, "data.bin");
    for (const std::int32_t capacity : {kLongestPacket, 700, kBodySourceBytes}) {
        SCOPED_TRACE(capacity);
        Opened o = openAt(path, 100, 1300, capacity);
        EXPECT_LE(o.source.capacity, 1200);  // no block larger than the data
        Bytes row(500);
        EXPECT_EQ(takeBodyBytes(o.source, row.data(), 500), FLT_SUCCESS);
        EXPECT_EQ(takeBodyBytes(o.source, row.data(), 500), FLT_SUCCESS);
        EXPECT_LE(krnSeek(o.file, 0, KRN_SEEK_CUR), 1300);
        // 200 bytes are left: a row of 500 fails, as a plain row read short.
        EXPECT_EQ(takeBodyBytes(o.source, row.data(), 500), FLT_ERR_FILE_READ);
        EXPECT_EQ(krnSeek(o.file, 0, KRN_SEEK_CUR), 1300);
        EXPECT_EQ(requireBodyBytes(o.source, 1), FLT_ERR_CORRUPT_DATA);
        close(o);
    }
    // Data that run to the end of the file end where the file does.
    Opened o = openAt(path, 2900, kBodyRunsToFileEnd, kBodySourceBytes);
    Bytes row(100);
    EXPECT_EQ(takeBodyBytes(o.source, row.data(), 100), FLT_SUCCESS);
    EXPECT_EQ(Bytes(row.begin(), row.end()), Bytes(file.begin() + 2900, file.end()));
    EXPECT_EQ(takeBodyBytes(o.source, row.data(), 1), FLT_ERR_FILE_READ);
    close(o);
}

TEST_F(BodySourceTest, KernelFaults) {
    const Bytes file = numbered(10000);
    const std::string path = writeTemp(file, "data.bin");
    {
        kctlFailNth(KCTL_ALLOC, 1);
        const std::int32_t handle = krnOpen(path.c_str(), KRN_O_UNTRANSLATED, KRN_PERM_READ);
        BodySource source{};
        EXPECT_EQ(openBodySource(source, handle, 0, 10000), FLT_ERR_NO_MEMORY);
        EXPECT_EQ(source.bytes, nullptr);
        closeBodySource(source);  // harmless on a source never opened
        krnClose(handle);
    }
    // A failed read at any call fails the row that needs it; the rows before
    // it are whole.
    for (std::int32_t nth = 1; nth <= 3; ++nth) {
        SCOPED_TRACE(nth);
        kctlReset();
        Opened o = openAt(path, 0, 10000, 1000);
        kctlFailNth(KCTL_READ, nth);
        Bytes row(800);
        std::int32_t rows = 0, result = FLT_SUCCESS;
        while ((result = takeBodyBytes(o.source, row.data(), 800)) == FLT_SUCCESS) {
            EXPECT_EQ(row, Bytes(file.begin() + rows * 800, file.begin() + (rows + 1) * 800));
            ++rows;
        }
        EXPECT_EQ(result, FLT_ERR_FILE_READ);
        // A 1000-byte block: read 1 gives rows 0 (and part of 1), read 2 the
        // rest of row 1 and part of row 2, and so on.
        EXPECT_EQ(rows, nth - 1);
        close(o);
    }
    // A kernel that delivers less than asked is read on.
    kctlReset();
    Opened o = openAt(path, 0, 10000, kBodySourceBytes);
    kctlShortReadNth(1);
    Bytes row(9000);
    EXPECT_EQ(takeBodyBytes(o.source, row.data(), 9000), FLT_SUCCESS);
    EXPECT_EQ(row, Bytes(file.begin(), file.begin() + 9000));
    close(o);
}

TEST_F(BodySourceTest, OneReadPerBlockAndNoSeek) {
    const Bytes file = numbered(1 << 20);
    const std::string path = writeTemp(file, "data.bin");
    Opened o = openAt(path, 0, 1 << 20, kBodySourceBytes);
    kctlReset();
    Bytes row(12288);
    std::int32_t rows = 0;
    while (takeBodyBytes(o.source, row.data(), 12288) == FLT_SUCCESS) ++rows;
    EXPECT_EQ(rows, (1 << 20) / 12288);
    EXPECT_EQ(kctlCalls(KCTL_SEEK), 0);
    // 1 MiB in blocks of 64 KiB less a row's tail: 17 reads.
    EXPECT_LE(kctlCalls(KCTL_READ), 18);
    close(o);
}

TEST_F(BodySourceTest, ContiguousPlanesComeAsRowsWithASeekAndAReadPerRefill) {
    // Three planes of 400 rows of 250 bytes after 10 bytes of something else.
    constexpr std::int32_t kRow = 250, kRows = 400, kPlanes = 3;
    const Bytes file = numbered(10 + kPlanes * kRow * kRows + 5);
    const std::string path = writeTemp(file, "planes.bin");
    const std::int32_t handle = krnOpen(path.c_str(), KRN_O_UNTRANSLATED, KRN_PERM_READ);
    PlaneSources sources{};
    kctlReset();
    ASSERT_EQ(openPlaneSources(sources, handle, 10, std::int64_t{kRow} * kRows, kPlanes), FLT_SUCCESS);
    EXPECT_EQ(kctlCalls(KCTL_ALLOC), 2);  // the records and one block
    Bytes row(kPlanes * kRow);
    for (std::int32_t y = 0; y < kRows; ++y) {
        ASSERT_EQ(takePlaneRows(sources, row.data(), kRow), FLT_SUCCESS) << y;
        for (std::int32_t k = 0; k < kPlanes; ++k) {
            const auto at = static_cast<std::ptrdiff_t>(10 + (k * kRows + y) * kRow);
            ASSERT_EQ(Bytes(row.begin() + k * kRow, row.begin() + (k + 1) * kRow), Bytes(file.begin() + at, file.begin() + at + kRow))
                << "row " << y << ", plane " << k;
        }
    }
    // A plane of 100,000 bytes fits its share: one seek and one read each.
    EXPECT_EQ(kctlCalls(KCTL_READ), kPlanes);
    EXPECT_EQ(kctlCalls(KCTL_SEEK), kPlanes);
    // A plane's data end at the next plane: no row after the last.
    EXPECT_EQ(takePlaneRows(sources, row.data(), kRow), FLT_ERR_FILE_READ);
    closePlaneSources(sources);

    // A failed seek or read before a refill fails the row with its code.
    for (const KctlService service : {KCTL_SEEK, KCTL_READ}) {
        kctlReset();
        ASSERT_EQ(openPlaneSources(sources, handle, 10, std::int64_t{kRow} * kRows, kPlanes), FLT_SUCCESS);
        kctlFailNth(service, 2);  // plane 1's
        EXPECT_EQ(takePlaneRows(sources, row.data(), kRow), service == KCTL_SEEK ? FLT_ERR_FILE_SEEK : FLT_ERR_FILE_READ);
        closePlaneSources(sources);
    }
    // Either allocation failing leaves nothing held.
    for (std::int32_t nth = 1; nth <= 2; ++nth) {
        kctlReset();
        kctlFailNth(KCTL_ALLOC, nth);
        EXPECT_EQ(openPlaneSources(sources, handle, 10, std::int64_t{kRow} * kRows, kPlanes), FLT_ERR_NO_MEMORY);
        EXPECT_EQ(sources.planes, nullptr);
        closePlaneSources(sources);
    }
    krnClose(handle);
}
