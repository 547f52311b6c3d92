// The page scanner, the in-place byte mover, the empty multi-page header
// and the multi-page length fix-up, on files opened through the kernel.
#include <gtest/gtest.h>

#include "frame/result_codes.h"
#include "pages/byte_mover.h"
#include "pages/cat_header.h"
#include "pages/page_scanner.h"
#include "tests/support/host_calls.h"
#include "tests/support/test_host.h"

namespace ilbmtest {
namespace {

// A member of exactly `total` bytes (id, length, type, filler).
Bytes member(const char* id, const char* type, std::uint32_t total, std::uint8_t fill = 0x5A) {
    Bytes out;
    appendId(out, id);
    appendBe32(out, total - 8);
    appendId(out, type);
    out.resize(total, fill);
    return out;
}

Bytes catHeader() {
    Bytes out;
    appendId(out, "CAT ");
    appendBe32(out, 0);
    appendId(out, "ILBM");
    return out;
}

Bytes numbered(std::size_t count) {
    Bytes out(count);
    for (std::size_t i = 0; i < count; ++i) out[i] = static_cast<std::uint8_t>(i * 31 + 7);
    return out;
}

class OpenFile : public KernelResources {
protected:
    void open(const Bytes& bytes) {
        path_ = tempPath("pages.bin");
        writeBytes(path_, bytes);
        handle_ = krnOpen(path_.c_str(), KRN_O_UNTRANSLATED | KRN_O_READWRITE, KRN_PERM_WRITE);
        ASSERT_GE(handle_, 0);
    }
    Bytes closeAndRead() {
        krnClose(handle_);
        handle_ = -1;
        return readFile(path_);
    }
    void TearDown() override {
        if (handle_ >= 0) krnClose(handle_);
        KernelResources::TearDown();
    }
    std::int32_t handle_ = -1;
    std::string path_;
};

class PageScanner : public OpenFile {};

TEST_F(PageScanner, FindsPagesAndSkipsOtherMembers) {
    Bytes file = catHeader();
    append(file, member("FORM", "ILBM", 100));
    append(file, member("FORM", "TEXT", 100));
    append(file, member("FORM", "ILBM", 50));
    open(file);
    struct Case {
        std::int32_t page, count, start, end;
    };
    for (const Case c : {Case{2, 2, 212, 261}, Case{-1, 2, 212, 261}, Case{5, 2, 212, 261}, Case{1, 1, 12, 111},
                         Case{0, 1, 12, 111}}) {
        std::int32_t start = -5, end = -5;
        EXPECT_EQ(scanPages(handle_, c.page, &start, &end), c.count) << c.page;
        EXPECT_EQ(start, c.start) << c.page;
        EXPECT_EQ(end, c.end) << c.page;
    }
}

TEST_F(PageScanner, ReportsNoPageForAnEmptyGroupOrForeignMembers) {
    for (const Bytes& file : {catHeader(), [] {
             Bytes f = catHeader();
             append(f, member("FORM", "TEXT", 40));
             append(f, member("FORM", "8SVX", 20));
             return f;
         }()}) {
        open(file);
        std::int32_t start = -5, end = -5;
        EXPECT_EQ(scanPages(handle_, LAST_PAGE, &start, &end), 0);
        EXPECT_EQ(start, -5);
        EXPECT_EQ(end, 0);
        closeAndRead();
    }
}

TEST_F(PageScanner, OddMemberIsSteppedOverWithItsPadByte) {
    // A foreign member of odd length 33 and its pad byte, then a page.
    Bytes file = catHeader();
    append(file, member("FORM", "ILBM", 20));
    Bytes odd = member("ANNO", "TEXT", 41);
    odd.push_back(0);
    append(file, odd);
    append(file, member("FORM", "ILBM", 30));
    open(file);
    std::int32_t start = 0, end = 0;
    EXPECT_EQ(scanPages(handle_, 2, &start, &end), 2);
    EXPECT_EQ(start, 12 + 20 + 42);
    EXPECT_EQ(end, start + 29);
}

TEST_F(PageScanner, OddPageExtentIncludesItsPadByte) {
    Bytes file = catHeader();
    append(file, member("FORM", "ILBM", 21));  // length 13
    file.push_back(0);
    append(file, member("FORM", "ILBM", 30));
    open(file);
    std::int32_t start = 0, end = 0;
    EXPECT_EQ(scanPages(handle_, 1, &start, &end), 1);
    EXPECT_EQ(start, 12);
    EXPECT_EQ(end, 12 + 22 - 1);
    EXPECT_EQ(scanPages(handle_, 2, &start, &end), 2);
    EXPECT_EQ(start, 34);
}

TEST_F(PageScanner, HugeLengthOrCutHeaderIsAnError) {
    Bytes huge = catHeader();
    append(huge, member("FORM", "ILBM", 20));
    Bytes bad = member("FORM", "ILBM", 20);
    bad[4] = 0x80;
    append(huge, bad);
    Bytes cut = catHeader();
    append(cut, member("FORM", "ILBM", 20));
    append(cut, Bytes{'F', 'O', 'R', 'M', 0, 0});
    const std::vector<std::pair<Bytes, std::int32_t>> cases = {{huge, FLT_ERR_BAD_FORMAT}, {cut, FLT_ERR_FILE_READ}};
    for (const auto& [bytes, code] : cases) {
        open(bytes);
        std::int32_t start = 0, end = 0;
        EXPECT_EQ(scanPages(handle_, LAST_PAGE, &start, &end), code);
        EXPECT_EQ(scanPages(handle_, 1, &start, &end), 1) << "pages before it are found";
        closeAndRead();
    }
}

class ByteMover : public OpenFile {};

TEST_F(ByteMover, ShrinksGrowsAndCutsInPlace) {
    struct Case {
        std::size_t size;
        std::int32_t from, to;
    };
    for (const Case c : {Case{300, 100, 40}, Case{300, 40, 100}, Case{3148, 1100, 52}, Case{300, 300, 340},
                         Case{300, 120, 120}, Case{5000, 10, 3000}, Case{5000, 3000, 10}, Case{2048, 0, 1024}}) {
        SCOPED_TRACE(std::to_string(c.size) + ": " + std::to_string(c.from) + " to " + std::to_string(c.to));
        const Bytes before = numbered(c.size);
        open(before);
        kctlReset();
        EXPECT_EQ(moveBytes(handle_, c.from, c.to), FLT_SUCCESS);
        EXPECT_EQ(kctlCalls(KCTL_ALLOC), 0) << "the mover uses its own buffer";
        const Bytes after = closeAndRead();
        ASSERT_EQ(after.size(), c.size + static_cast<std::size_t>(c.to - c.from));
        const auto low = static_cast<std::size_t>(std::min(c.from, c.to));
        EXPECT_TRUE(std::equal(before.begin(), before.begin() + static_cast<std::ptrdiff_t>(low), after.begin()));
        EXPECT_TRUE(std::equal(before.begin() + c.from, before.end(), after.begin() + c.to));
    }
}

TEST_F(ByteMover, AFailingReadOrSeekWhileGrowingLeavesTheFileAsItWas) {
    const Bytes before = numbered(4000);
    for (KctlService service : {KCTL_READ, KCTL_SEEK}) {
        for (int nth = 1; nth < 12; ++nth) {
            open(before);
            kctlReset();
            kctlFailNth(service, nth);
            const std::int32_t result = moveBytes(handle_, 500, 1700);
            kctlReset();
            const Bytes after = closeAndRead();
            if (result == FLT_SUCCESS) {
                EXPECT_EQ(after.size(), 5200u);
                continue;
            }
            EXPECT_TRUE(result == FLT_ERR_FILE_READ || result == FLT_ERR_FILE_SEEK);
            EXPECT_EQ(after, before) << "service " << service << " call " << nth;
        }
    }
}

TEST_F(ByteMover, AShrinkingMoveTriesAFailedPieceOnceMore) {
    const Bytes before = numbered(4000);
    for (KctlService service : {KCTL_READ, KCTL_SEEK}) {
        for (int nth = 1; nth < 10; ++nth) {
            open(before);
            kctlFailNth(service, nth);
            EXPECT_EQ(moveBytes(handle_, 1500, 300), FLT_SUCCESS);
            kctlReset();
            const Bytes after = closeAndRead();
            ASSERT_EQ(after.size(), 2800u);
            EXPECT_TRUE(std::equal(before.begin() + 1500, before.end(), after.begin() + 300));
        }
    }
}

TEST_F(ByteMover, AShrinkingMoveThatFailsTwiceStopsAndKeepsTheFileLength) {
    const Bytes before = numbered(4000);
    open(before);
    // The second piece's read fails, then the seek that starts its retry.
    kctlFailNth(KCTL_READ, 2);
    kctlFailNth(KCTL_SEEK, 4);
    EXPECT_EQ(moveBytes(handle_, 1500, 300), FLT_ERR_FILE_SEEK);
    kctlReset();
    const Bytes after = closeAndRead();
    ASSERT_EQ(after.size(), before.size());
    EXPECT_TRUE(std::equal(before.begin() + 1500, before.begin() + 2524, after.begin() + 300));
    EXPECT_TRUE(std::equal(before.begin() + 1324, before.end(), after.begin() + 1324));
}

class CatHeader : public OpenFile {};

TEST_F(CatHeader, EmptyHeaderOnAnEmptyFileAndInPlace) {
    open({});
    EXPECT_EQ(writeEmptyCatHeader(handle_), FLT_SUCCESS);
    EXPECT_EQ(krnSeek(handle_, 0, KRN_SEEK_CUR), 12);
    EXPECT_EQ(closeAndRead(), catHeader());

    Bytes big = numbered(200);
    open(big);
    krnSeek(handle_, 100, KRN_SEEK_SET);
    EXPECT_EQ(writeEmptyCatHeader(handle_), FLT_SUCCESS);
    EXPECT_EQ(krnSeek(handle_, 0, KRN_SEEK_CUR), 100);
    const Bytes after = closeAndRead();
    const Bytes header = catHeader();
    std::copy(header.begin(), header.end(), big.begin());
    EXPECT_EQ(after, big);
}

TEST_F(CatHeader, LengthFixUpPadsAnOddFile) {
    struct Case {
        std::size_t size, sizeAfter;
        std::uint32_t length;
    };
    for (const Case c : {Case{1001, 1002, 994}, Case{1000, 1000, 992}}) {
        Bytes bytes = numbered(c.size);
        open(bytes);
        EXPECT_EQ(fixCatLength(handle_), FLT_SUCCESS);
        const Bytes after = closeAndRead();
        ASSERT_EQ(after.size(), c.sizeAfter);
        Bytes want = bytes;
        want.resize(c.sizeAfter, 0);
        want[4] = static_cast<std::uint8_t>(c.length >> 24);
        want[5] = static_cast<std::uint8_t>(c.length >> 16);
        want[6] = static_cast<std::uint8_t>(c.length >> 8);
        want[7] = static_cast<std::uint8_t>(c.length);
        EXPECT_EQ(after, want);
    }
}

}  // namespace
}  // namespace ilbmtest
