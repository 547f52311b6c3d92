// Page edits on a disk that fills up: a small tmpfs, the rest of its room
// taken by a filler file, the free room stepped 4 KiB at a time. An edit
// either succeeds with the pages where they belong, or fails with the code
// of a failed write and leaves the file byte for byte as it was, every
// page loading pixel for pixel; a save over a single image likewise keeps
// the old image. Needs the right to mount a tmpfs (root); skipped without
// it. Beside it, on any disk, replacements with each of their writes in
// turn landing only half.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/statvfs.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "core/result_codes.h"
#include "tests/support/save_checks.h"

using namespace ilbm;

namespace ilbmtest {
namespace {

constexpr std::int64_t kStep = 4096;
constexpr std::int64_t kMostFree = 280 * 1024;

class FullDisk : public KernelResources {
protected:
    void SetUp() override {
        KernelResources::SetUp();
        char pattern[] = "/tmp/ilbm-full-disk-XXXXXX";
        if (mkdtemp(pattern) == nullptr) GTEST_SKIP() << "no temporary folder";
        folder_ = pattern;
        if (mount("tmpfs", folder_.c_str(), "tmpfs", 0, "size=512k") != 0) {
            const int error = errno;
            rmdir(folder_.c_str());
            folder_.clear();
            GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(error);
        }
        path_ = folder_ + "/pages.iff";
        filler_ = folder_ + "/filler";
        for (const TestImage* page : {&k, &l, &m}) ASSERT_EQ(saveImage(path_, *page, multiPage()), FLT_SUCCESS);
        klm_ = readFile(path_);
    }
    void TearDown() override {
        if (!folder_.empty()) {
            umount(folder_.c_str());
            rmdir(folder_.c_str());
        }
        KernelResources::TearDown();
    }

    // Puts the file back as `bytes` (the three-page file by default) and
    // fills the disk up to `free` bytes.
    void leaveFree(std::int64_t free, const Bytes* bytes = nullptr) {
        std::remove(filler_.c_str());
        writeBytes(path_, bytes != nullptr ? *bytes : klm_);
        struct statvfs disk {};
        ASSERT_EQ(statvfs(folder_.c_str(), &disk), 0);
        const std::int64_t available = static_cast<std::int64_t>(disk.f_bavail) * static_cast<std::int64_t>(disk.f_frsize);
        ASSERT_GE(available, free);
        std::ofstream out(filler_, std::ios::binary);
        const std::string block(kStep, 'f');
        for (std::int64_t left = available - free; left > 0; left -= kStep)
            out.write(block.data(), static_cast<std::streamsize>(std::min(left, kStep)));
        out.close();
        ASSERT_TRUE(out) << "the filler does not fit";
    }

    struct Tally {
        int levels = 0, succeeded = 0, failedCleanly = 0, pagesLost = 0;
    };

    // The edit at every free level: what it left each time.
    Tally sweep(const SaveOptions& options, const std::vector<const TestImage*>& placed) {
        Tally tally;
        for (std::int64_t free = 0; free <= kMostFree; free += kStep) {
            SCOPED_TRACE(std::to_string(free / 1024) + " KiB free");
            leaveFree(free);
            if (HasFatalFailure()) return tally;
            const std::int32_t result = saveImage(path_, n, options);
            std::remove(filler_.c_str());
            ++tally.levels;
            if (result == FLT_SUCCESS) {
                ++tally.succeeded;
                EXPECT_TRUE(catLengthMatches(path_));
                const std::string wrong = pagesDiffer(path_, placed);
                EXPECT_EQ(wrong, "");
                if (!wrong.empty()) ++tally.pagesLost;
                continue;
            }
            EXPECT_EQ(result, FLT_ERR_FILE_CREATE);
            const std::string wrong = pagesDiffer(path_, {&k, &l, &m});
            EXPECT_EQ(wrong, "") << "after failing with " << result;
            EXPECT_EQ(readFile(path_), klm_) << "after failing with " << result;
            if (wrong.empty()) {
                ++tally.failedCleanly;
            } else {
                ++tally.pagesLost;
            }
        }
        return tally;
    }

    void report(const std::string& what, const Tally& tally) {
        RecordProperty(what + "_levels", std::to_string(tally.levels));
        RecordProperty(what + "_failed_cleanly", std::to_string(tally.failedCleanly));
        RecordProperty(what + "_pages_lost", std::to_string(tally.pagesLost));
        std::printf("full disk, %s: %d levels, %d succeeded, %d failed cleanly, %d lost pages\n", what.c_str(),
                    tally.levels, tally.succeeded, tally.failedCleanly, tally.pagesLost);
        EXPECT_EQ(tally.pagesLost, 0);
        // The lowest levels cannot hold the new page; the highest hold all.
        EXPECT_GT(tally.failedCleanly, 0);
        EXPECT_GT(tally.succeeded, 0);
    }

    // Large enough that the file and the room a placement needs take a
    // good part of the disk.
    TestImage k = testImage(200, 150, 8, 81), l = testImage(128, 100, 24, 82), m = testImage(300, 200, 4, 83),
              n = testImage(160, 120, 24, 84);
    std::string folder_, path_, filler_;
    Bytes klm_;
};

TEST_F(FullDisk, ReplacementFailsCleanlyOrReplaces) {
    struct Case {
        std::uint32_t page;
        std::vector<const TestImage*> placed;
    };
    for (const Case& c : {Case{1, {&n, &l, &m}}, Case{2, {&k, &n, &m}}, Case{3, {&k, &l, &n}}}) {
        report("replace " + std::to_string(c.page), sweep(multiPage(PLACE_REPLACE, c.page), c.placed));
    }
}

TEST_F(FullDisk, InsertionAndAppendFailCleanlyOrPlaceThePage) {
    report("insert 1", sweep(multiPage(PLACE_INSERT, 1), {&n, &k, &l, &m}));
    report("insert 3", sweep(multiPage(PLACE_INSERT, 3), {&k, &l, &n, &m}));
    report("append", sweep(multiPage(), {&k, &l, &m, &n}));
}

// A save over an existing single image writes the new one behind it: on a
// disk without room for both, the old image stays byte for byte.
TEST_F(FullDisk, SaveOverAnImageKeepsTheOldOneWhenTheDiskIsFull) {
    const std::string fresh = tempPath("fresh.iff");
    ASSERT_EQ(saveImage(fresh, n), FLT_SUCCESS);
    const Bytes newImage = readFile(fresh);
    for (const TestImage* old : {&m, &k}) {
        const std::string single = folder_ + "/old.iff";
        ASSERT_EQ(saveImage(single, *old), FLT_SUCCESS);
        const Bytes oldImage = readFile(single);
        std::remove(single.c_str());
        Tally tally;
        for (std::int64_t free = 0; free <= kMostFree; free += kStep) {
            SCOPED_TRACE(std::to_string(free / 1024) + " KiB free");
            leaveFree(free, &oldImage);
            if (HasFatalFailure()) return;
            const std::int32_t result = saveImage(path_, n);
            std::remove(filler_.c_str());
            ++tally.levels;
            const Bytes after = readFile(path_);
            if (result == FLT_SUCCESS) {
                ++tally.succeeded;
                EXPECT_EQ(after, newImage);
                continue;
            }
            EXPECT_EQ(result, FLT_ERR_FILE_CREATE);
            EXPECT_EQ(after, oldImage);
            ++(after == oldImage ? tally.failedCleanly : tally.pagesLost);
        }
        report(std::string("save over image ") + (old == &m ? "m" : "k"), tally);
    }
}

// A write that lands half may also hit a move that cannot be undone (one
// that overwrites the page being replaced); the restoring step then
// finishes it, and the save succeeds. So a save either succeeds with the
// replacement made or fails with the file byte for byte as it was.
class HalfWrites : public KernelResources {};

TEST_F(HalfWrites, ReplacementWithEveryWriteInTurnLandingHalfReplacesOrKeepsTheFile) {
    const TestImage k = testImage(64, 40, 8, 91), l = testImage(50, 30, 24, 92), m = testImage(80, 30, 4, 93),
                    n = testImage(60, 40, 24, 94);
    const std::string path = tempPath("half-writes.iff");
    for (const TestImage* page : {&k, &l, &m}) ASSERT_EQ(saveImage(path, *page, multiPage()), FLT_SUCCESS);
    const Bytes klm = readFile(path);
    struct Case {
        std::uint32_t page;
        std::vector<const TestImage*> placed;
    };
    for (const Case& c : {Case{1, {&n, &l, &m}}, Case{2, {&k, &n, &m}}, Case{3, {&k, &l, &n}}}) {
        const std::string what = "replace " + std::to_string(c.page);
        writeBytes(path, klm);
        kctlReset();
        ASSERT_EQ(saveImage(path, n, multiPage(PLACE_REPLACE, c.page)), FLT_SUCCESS);
        const Bytes done = readFile(path);
        const std::int32_t writes = kctlCalls(KCTL_WRITE);
        int rolledBack = 0, finished = 0, wrong = 0;
        for (std::int32_t nth = 1; nth <= writes; ++nth) {
            SCOPED_TRACE(what + ", write " + std::to_string(nth) + " of " + std::to_string(writes) + " landing half");
            writeBytes(path, klm);
            kctlReset();
            kctlWriteAnswer(KCTL_ANSWER_COUNT_PLUS, 0);  // as if every byte landed
            kctlShortWriteNth(nth);
            const std::int32_t result = saveImage(path, n, multiPage(PLACE_REPLACE, c.page));
            kctlReset();
            const Bytes after = readFile(path);
            if (result == FLT_SUCCESS) {
                EXPECT_EQ(after, done);
                EXPECT_EQ(pagesDiffer(path, c.placed), "");
                ++(after == done ? finished : wrong);
                continue;
            }
            EXPECT_EQ(result, FLT_ERR_FILE_CREATE);
            EXPECT_EQ(after, klm) << "failed, the file not as it was: " << pagesDiffer(path, {&k, &l, &m});
            ++(after == klm ? rolledBack : wrong);
        }
        RecordProperty(what + "_half_writes", std::to_string(writes));
        RecordProperty(what + "_wrong", std::to_string(wrong));
        std::printf("half writes, %s: %d writes, %d rolled back, %d finished, %d neither\n", what.c_str(), writes,
                    rolledBack, finished, wrong);
        EXPECT_GT(rolledBack, 0);
        EXPECT_GT(finished, 0);
    }
}

}  // namespace
}  // namespace ilbmtest
