// The page scanner, the in-place byte mover, the empty multi-page header
// and the multi-page length fix-up, on files opened through the kernel.
#include <gtest/gtest.h>

#include <functional>

#include "core/result_codes.h"
#include "pages/byte_mover.h"
#include "pages/cat_header.h"
#include "pages/edit_state.h"
#include "pages/page_scanner.h"
#include "pages/tail_move.h"
#include "tests/support/host_calls.h"
#include "tests/support/test_host.h"

using namespace ilbm;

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
        PageExtent found{-5, -5, -5};
        EXPECT_EQ(scanPages(handle_, c.page, found), FLT_SUCCESS) << c.page;
        EXPECT_EQ(found.count, c.count) << c.page;
        EXPECT_EQ(found.start, c.start) << c.page;
        EXPECT_EQ(found.end, c.end) << c.page;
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
        PageExtent found{-5, -5, -5};
        EXPECT_EQ(scanPages(handle_, LAST_PAGE, found), FLT_SUCCESS);
        EXPECT_EQ(found.count, 0);
        EXPECT_EQ(found.start, 0);
        EXPECT_EQ(found.end, 0);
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
    PageExtent found;
    EXPECT_EQ(scanPages(handle_, 2, found), FLT_SUCCESS);
    EXPECT_EQ(found.count, 2);
    EXPECT_EQ(found.start, 12 + 20 + 42);
    EXPECT_EQ(found.end, found.start + 29);
}

TEST_F(PageScanner, OddPageExtentIncludesItsPadByte) {
    Bytes file = catHeader();
    append(file, member("FORM", "ILBM", 21));  // length 13
    file.push_back(0);
    append(file, member("FORM", "ILBM", 30));
    open(file);
    PageExtent found;
    EXPECT_EQ(scanPages(handle_, 1, found), FLT_SUCCESS);
    EXPECT_EQ(found.count, 1);
    EXPECT_EQ(found.start, 12);
    EXPECT_EQ(found.end, 12 + 22 - 1);
    EXPECT_EQ(scanPages(handle_, 2, found), FLT_SUCCESS);
    EXPECT_EQ(found.count, 2);
    EXPECT_EQ(found.start, 34);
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
        PageExtent found;
        EXPECT_EQ(scanPages(handle_, LAST_PAGE, found), code);
        EXPECT_EQ(scanPages(handle_, 1, found), FLT_SUCCESS);
        EXPECT_EQ(found.count, 1) << "pages before it are found";
        closeAndRead();
    }
}

class ByteMover : public OpenFile {};

TEST_F(ByteMover, ShrinksGrowsAndCutsInPlace) {
    struct Case {
        std::size_t size;
        std::int32_t from, to;
    };
    std::vector<WriteAnswer> answers = oddWriteAnswers();
    answers.insert(answers.begin(), {KCTL_ANSWER_WRITTEN, 0, "bytes written"});
    for (const WriteAnswer& answer : answers) {
        for (const Case c : {Case{300, 100, 40}, Case{300, 40, 100}, Case{3148, 1100, 52}, Case{300, 300, 340},
                             Case{300, 120, 120}, Case{5000, 10, 3000}, Case{5000, 3000, 10}, Case{2048, 0, 1024}}) {
            SCOPED_TRACE(std::to_string(c.size) + ": " + std::to_string(c.from) + " to " + std::to_string(c.to) +
                         ", krnWrite answering " + answer.name);
            const Bytes before = numbered(c.size);
            open(before);
            kctlReset();
            kctlWriteAnswer(answer.kind, answer.value);
            FileState state;
            EXPECT_EQ(moveBytes(handle_, c.from, c.to, state), FLT_SUCCESS);
            EXPECT_EQ(kctlCalls(KCTL_ALLOC), c.from == c.to ? 0 : 1) << "one piece buffer per move";
            kctlReset();
            const Bytes after = closeAndRead();
            ASSERT_EQ(after.size(), c.size + static_cast<std::size_t>(c.to - c.from));
            const auto low = static_cast<std::size_t>(std::min(c.from, c.to));
            EXPECT_TRUE(std::equal(before.begin(), before.begin() + static_cast<std::ptrdiff_t>(low), after.begin()));
            EXPECT_TRUE(std::equal(before.begin() + c.from, before.end(), after.begin() + c.to));
        }
    }
}

// Moves copy in pieces of 64 KiB from the kernel, never longer than the
// distance moved; without memory from the kernel, in pieces of 1 KiB.
TEST_F(ByteMover, CopiesInPiecesOf64KiBOrOfTheDistance) {
    struct Case {
        std::size_t size;
        std::int32_t from, to;
        bool memory;
        std::int32_t writes;  // pieces, gap appends and the cut
    };
    const Case cases[] = {
        {300000, 200000, 10, true, 2 + 1},       // 100000 bytes: 65536 + 34464, then the cut
        {300000, 200000, 10, false, 98 + 1},     // in 1 KiB pieces
        {300000, 100000, 30000, true, 4 + 1},    // 200000 bytes, 3 whole pieces and the rest
        {300000, 100000, 99000, true, 200 + 1},  // a distance of 1000: pieces of 1000
        {300000, 10, 100010, true, -1},          // growing: the gap appended, then the pieces
        {300000, 299000, 369000, true, -1},
        {300000, 200000, 200500, true, -1},      // a gap of 500: pieces of 500
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + " to " + std::to_string(c.to) + (c.memory ? "" : ", no memory"));
        const Bytes before = numbered(c.size);
        open(before);
        kctlReset();
        if (!c.memory) kctlFailNth(KCTL_ALLOC, 1);
        FileState state;
        EXPECT_EQ(moveBytes(handle_, c.from, c.to, state), FLT_SUCCESS);
        const std::int32_t writes = kctlCalls(KCTL_WRITE);
        kctlReset();
        const Bytes after = closeAndRead();
        ASSERT_EQ(after.size(), c.size + static_cast<std::size_t>(c.to - c.from));
        EXPECT_TRUE(std::equal(before.begin() + c.from, before.end(), after.begin() + c.to));
        if (c.to < c.from) {
            EXPECT_EQ(writes, c.writes);
        } else {
            const std::int32_t gap = c.to - c.from, piece = std::min(gap, 65536);
            const auto tail = static_cast<std::int32_t>(c.size) - c.from;
            EXPECT_EQ(writes, (gap + 65535) / 65536 + (tail + piece - 1) / piece);
        }
    }
}

// One kernel call of a move made to fail (or, for writes, to fall short),
// at every call in turn.
struct MoveFault {
    KctlService service;
    bool shortWrite;
    std::int32_t nth;
};

std::vector<MoveFault> everyMoveFault(const std::function<void()>& cleanRun) {
    kctlReset();
    cleanRun();
    std::vector<MoveFault> faults;
    for (KctlService service : {KCTL_READ, KCTL_SEEK, KCTL_WRITE}) {
        const std::int32_t calls = kctlCalls(service);
        for (std::int32_t nth = 1; nth <= calls; ++nth) faults.push_back({service, false, nth});
        if (service == KCTL_WRITE)
            for (std::int32_t nth = 1; nth <= calls; ++nth) faults.push_back({service, true, nth});
    }
    kctlReset();
    return faults;
}

void arm(const MoveFault& fault) {
    kctlReset();
    // A kernel that answers every write with its count, as if all landed.
    kctlWriteAnswer(KCTL_ANSWER_COUNT_PLUS, 0);
    if (fault.shortWrite) {
        kctlShortWriteNth(fault.nth);
    } else {
        kctlFailNth(fault.service, fault.nth);
    }
}

std::string describe(const MoveFault& fault) {
    return std::string(fault.shortWrite ? "short write " : fault.service == KCTL_READ ? "read " :
                       fault.service == KCTL_SEEK ? "seek " : "write ") + std::to_string(fault.nth);
}

std::uint32_t be32At(const Bytes& bytes, std::size_t at) {
    return static_cast<std::uint32_t>(bytes[at]) << 24 | static_cast<std::uint32_t>(bytes[at + 1]) << 16 |
           static_cast<std::uint32_t>(bytes[at + 2]) << 8 | bytes[at + 3];
}

// A growing move that fails, however far it got, is undone by the
// restoring step: the file is as it was, its length field included.
TEST_F(ByteMover, AFailedGrowingMoveIsUndoneByTheRestoringStep) {
    const Bytes before = numbered(4000);
    for (const auto& [from, to] : {std::pair{500, 1700}, {3900, 3960}, {100, 1100}}) {
        const auto clean = [&, from = from, to = to] {
            open(before);
            FileState state;
            EXPECT_EQ(moveBytes(handle_, from, to, state), FLT_SUCCESS);
            closeAndRead();
        };
        for (const MoveFault& fault : everyMoveFault(clean)) {
            SCOPED_TRACE(std::to_string(from) + " to " + std::to_string(to) + ", " + describe(fault));
            open(before);
            arm(fault);
            FileState state{FileChange::grownAtEnd, {}, {}};
            const std::int32_t result = moveBytes(handle_, from, to, state);
            kctlReset();
            if (result == FLT_SUCCESS) {
                closeAndRead();
                continue;
            }
            EXPECT_TRUE(result == FLT_ERR_FILE_READ || result == FLT_ERR_FILE_SEEK || result == FLT_ERR_FILE_CREATE);
            EXPECT_EQ(state.change, FileChange::grownAtEnd);
            EXPECT_EQ(restoreAfterFailure(handle_, state, {4000, be32At(before, 4), true}), EditOutcome::asBefore);
            EXPECT_EQ(closeAndRead(), before);
        }
    }
}

// A shrinking move cannot be undone once it has overwritten a byte; the
// restoring step finishes it, so the bytes after the cut stay in step.
// With a distance shorter than a piece a failed write overlaps its own
// source unless pieces are kept to the distance.
TEST_F(ByteMover, AFailedShrinkingMoveIsFinishedByTheRestoringStep) {
    struct Case {
        std::size_t size;
        std::int32_t from, to;
    };
    for (const Case c : {Case{4000, 1500, 300}, Case{300, 100, 40}, Case{3148, 1100, 52}, Case{2000, 2000, 700}}) {
        const Bytes before = numbered(c.size);
        Bytes moved(before.begin(), before.begin() + c.to);
        moved.insert(moved.end(), before.begin() + c.from, before.end());
        const auto length = static_cast<std::uint32_t>(moved.size() - 8);
        for (int i = 0; i < 4; ++i) moved[4 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(length >> (24 - 8 * i));
        const auto clean = [&] {
            open(before);
            FileState state;
            EXPECT_EQ(moveBytes(handle_, c.from, c.to, state), FLT_SUCCESS);
            closeAndRead();
        };
        for (const MoveFault& fault : everyMoveFault(clean)) {
            SCOPED_TRACE(std::to_string(c.from) + " to " + std::to_string(c.to) + ", " + describe(fault));
            open(before);
            arm(fault);
            FileState state;
            const std::int32_t result = moveBytes(handle_, c.from, c.to, state);
            kctlReset();
            if (result == FLT_SUCCESS) {
                EXPECT_EQ(state.change, FileChange::movedIntoPlace);
                const Bytes after = closeAndRead();
                ASSERT_EQ(after.size(), moved.size());
                EXPECT_TRUE(std::equal(before.begin() + c.from, before.end(), after.begin() + c.to));
                continue;
            }
            if (state.change == FileChange::untouched) {
                EXPECT_EQ(closeAndRead(), before) << "untouched";
                continue;
            }
            EXPECT_EQ(state.change, FileChange::movedIntoPlace);
            EXPECT_EQ(restoreAfterFailure(handle_, state, {0, 0, true}), EditOutcome::finished);
            EXPECT_EQ(closeAndRead(), moved);
        }
    }
}

// The end of a file moved to an earlier place in chunks, as an appended
// page is near 2 GiB (Near2GiB checks the room it takes): the result is
// the one-chunk move's, and a failure anywhere, restored, gives back the
// file as it was before the tail was appended.
TEST_F(ByteMover, TailMovesInChunksAndIsUndoneAfterAFailure) {
    const Bytes before = numbered(4000);
    Bytes tail(1000);
    for (std::size_t i = 0; i < tail.size(); ++i) tail[i] = static_cast<std::uint8_t>(i * 7 + 3);
    Bytes appended = before;
    appended.insert(appended.end(), tail.begin(), tail.end());
    Bytes wanted(before.begin(), before.begin() + 100);
    wanted.insert(wanted.end(), tail.begin(), tail.end());
    wanted.insert(wanted.end(), before.begin() + 100, before.end());
    for (const std::int32_t chunk : {1000, 300, 7}) {
        const auto clean = [&] {
            open(appended);
            FileState state{FileChange::grownAtEnd, {}, {}};
            EXPECT_EQ(moveTailTo(handle_, 100, 1000, chunk, state), FLT_SUCCESS);
            EXPECT_EQ(state.change, FileChange::movedIntoPlace);
            EXPECT_EQ(closeAndRead(), wanted);
        };
        SCOPED_TRACE("chunks of " + std::to_string(chunk));
        if (chunk == 7) {
            clean();  // 143 steps: the result only
            continue;
        }
        for (const MoveFault& fault : everyMoveFault(clean)) {
            SCOPED_TRACE(describe(fault));
            open(appended);
            arm(fault);
            FileState state{FileChange::grownAtEnd, {}, {}};
            const std::int32_t result = moveTailTo(handle_, 100, 1000, chunk, state);
            kctlReset();
            if (result == FLT_SUCCESS) {
                EXPECT_EQ(closeAndRead(), wanted);
                continue;
            }
            EXPECT_EQ(state.change, FileChange::grownAtEnd);
            EXPECT_EQ(restoreAfterFailure(handle_, state, {4000, be32At(before, 4), true}), EditOutcome::asBefore);
            EXPECT_EQ(closeAndRead(), before);
        }
    }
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
