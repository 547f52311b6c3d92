// Saves and deletions with an allocation, read, seek or write failing at
// each of their kernel calls in turn, a write landing only half, or the
// host's conversion failing at each row: the result says what the file
// holds (success exactly when it is the fault-free file, a failure code
// exactly when it is the file as it was), nothing leaked, the conversion
// ended and the bitmap's orientation given back. Each case prints and
// records how many runs it made and how many results did not match.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <optional>

#include "core/result_codes.h"
#include "tests/support/save_checks.h"
#include "tests/sweep/sweep_totals.h"

using namespace ilbm;

namespace ilbmtest {
namespace {

// The pages (FORM ILBM members, pad byte included) of a multi-page file
// whose members fill it exactly; nothing when they do not.
std::optional<std::vector<Bytes>> pagesOf(const Bytes& file) {
    const std::optional<std::vector<CatMember>> members = catMembers(file);
    if (!members) return std::nullopt;
    std::vector<Bytes> pages;
    for (const CatMember& m : *members)
        if (m.page) pages.push_back(m.bytes);
    return pages;
}

Bytes singleImageBytes(const TestImage& image) {
    const std::string path = tempPath("single-image.iff");
    EXPECT_EQ(saveImage(path, image), FLT_SUCCESS);
    return readFile(path);
}

// Four pages: three the module saved (8, 24 and 3 bits) and a HAM6 page it
// cannot write, around a member that is no page; each page large enough
// that moving it takes several 1024-byte pieces.
struct Pages {
    TestImage k = testImage(64, 20, 8, 61), l = testImage(100, 10, 24, 62), m = testImage(33, 9, 3, 63),
              n = testImage(48, 12, 5, 64);
    Bytes kBytes = singleImageBytes(k), lBytes = singleImageBytes(l), mBytes = singleImageBytes(m),
          nBytes = singleImageBytes(n);
    Bytes hBytes = [] {
        Image ham = image(64, 10, 6);
        ham.colors = std::vector<Rgb>(16, Rgb{9, 80, 200});
        ham.mode = 0x800;
        ham.compression = 1;
        for (std::size_t i = 0; i < ham.pixels.size(); ++i) ham.pixels[i] = static_cast<std::uint32_t>(i * 7 % 64);
        return ham.file();
    }();
    Bytes file() const { return cat({kBytes, lBytes, form("8SVX", {chunk("VHDR", Bytes(20, 0))}), hBytes, mBytes}); }
    std::vector<Bytes> old() const { return {kBytes, lBytes, hBytes, mBytes}; }
};

struct Outcome {
    std::int32_t result;
    TestHost host;
    std::int32_t orientationAfter;
    bool rowsKept;
};

// One fault: a kernel call failing (writes: also landing only half), at
// call nth, or the host's conversion failing from row nth - 1 on.
struct Fault {
    KctlService service;
    std::int32_t nth;
    bool shortWrite;
    bool atRow = false;
};

std::string describe(const Fault& fault, std::int32_t calls) {
    const std::string kind = fault.atRow                     ? "conversion failing at row "
                             : fault.shortWrite              ? "short write "
                             : fault.service == KCTL_ALLOC ? "alloc "
                             : fault.service == KCTL_READ  ? "read "
                             : fault.service == KCTL_SEEK  ? "seek "
                                                           : "write ";
    return kind + std::to_string(fault.atRow ? fault.nth - 1 : fault.nth) + " of " + std::to_string(calls);
}

// Runs whose result does not tell what the file holds.
struct Mismatches {
    int runs = 0;
    int failedButDone = 0;       // a failure code over the finished edit
    int succeededNotDone = 0;    // success over anything else
    int failedNeither = 0;       // a failure code over neither the old file nor the finished edit
    int writeRuns = 0, writeMismatches = 0;  // of the runs with a write failing or landing half
    int total() const { return failedButDone + succeededNotDone + failedNeither; }
};

class WriteFaults : public KernelResources {
protected:
    // Empty when a file after a failure keeps every page not asked to
    // change, readable, in order: what to look at when it is neither the
    // file as it was nor as the edit makes it.
    std::string keptPromise(const Bytes& after, std::size_t target) {
        if (!catLengthMatches(path_)) return "CAT length not the file size - 8";
        const std::optional<std::vector<Bytes>> found = pagesOf(after);
        if (!found) return "members no longer fill the file";
        const std::vector<Bytes> old = pages.old();
        std::vector<Bytes> kept, wanted;
        for (const Bytes& page : *found)
            if (page != pages.nBytes && (target == 0 || page != old[target - 1])) kept.push_back(page);
        for (std::size_t i = 0; i < old.size(); ++i)
            if (i + 1 != target) wanted.push_back(old[i]);
        if (kept != wanted) return "a page not asked to change was lost, altered or moved";
        return "pages kept, but the file is neither as it was nor as the edit makes it";
    }

    // Runs `operation` once cleanly, then once per call of each service
    // with that call failing, once per write with that write landing only
    // half while the kernel answers that all of it landed, and, for saves,
    // once per row with the host's conversion failing there; the file is
    // put back to `before` each time. The result must say what the file
    // holds: success exactly when it is the fault-free file; a failure
    // code exactly when it is the file as it was (a multi-page file the
    // save created: its empty header; a new single image: anything).
    Mismatches everyFault(const Bytes& before, std::size_t target, const std::function<Outcome(std::int32_t)>& operation,
                          const std::string& what) {
        reset(before);
        kctlReset();
        const Outcome clean = operation(-1);
        EXPECT_EQ(clean.result, FLT_SUCCESS);
        std::int32_t calls[KCTL_SERVICE_COUNT];
        for (int s = 0; s < KCTL_SERVICE_COUNT; ++s) calls[s] = kctlCalls(s);
        kctlReset();
        const Bytes done = readFile(path_);
        const bool multiPageFile = done.size() >= 4 && std::equal(done.begin(), done.begin() + 4, "CAT ");

        std::vector<Fault> faults;
        for (KctlService service : {KCTL_ALLOC, KCTL_READ, KCTL_SEEK, KCTL_WRITE})
            for (std::int32_t nth = 1; nth <= calls[service]; ++nth) faults.push_back({service, nth, false});
        for (std::int32_t nth = 1; nth <= calls[KCTL_WRITE]; ++nth) faults.push_back({KCTL_WRITE, nth, true});
        for (std::int32_t row = 0; row < clean.host.converts; ++row) faults.push_back({KCTL_WRITE, row + 1, false, true});

        Mismatches wrong;
        for (const Fault& fault : faults) {
            SCOPED_TRACE(describe(fault, fault.atRow ? clean.host.converts : calls[fault.service]));
            reset(before);
            const LiveResources resources = liveResources();
            kctlReset();
            if (fault.atRow) {
                // nothing armed in the kernel
            } else if (fault.shortWrite) {
                kctlWriteAnswer(KCTL_ANSWER_COUNT_PLUS, 0);
                kctlShortWriteNth(fault.nth);
            } else {
                kctlFailNth(fault.service, fault.nth);
            }
            const Outcome out = operation(fault.atRow ? fault.nth - 1 : -1);
            if (!fault.atRow) {
                EXPECT_EQ(countRun(fault.service, fault.nth, out.result, resources), 0) << "kernel resources left behind";
            }
            kctlReset();
            EXPECT_EQ(out.host.ends, out.host.begins);
            EXPECT_FALSE(out.host.endMisused);
            EXPECT_EQ(out.orientationAfter, ORIENTATION_BOTTOM_UP);
            EXPECT_TRUE(out.rowsKept);
            const Bytes after = readFile(path_);
            ++wrong.runs;
            const int countBefore = wrong.total();
            const bool writeFault = !fault.atRow && fault.service == KCTL_WRITE;
            wrong.writeRuns += writeFault ? 1 : 0;
            const auto tally = [&] { wrong.writeMismatches += writeFault && wrong.total() != countBefore ? 1 : 0; };
            if (out.result == FLT_SUCCESS) {
                EXPECT_EQ(after, done) << "success reported for work not done";
                if (after != done) ++wrong.succeededNotDone;
                tally();
                continue;
            }
            if (fault.shortWrite) {
                EXPECT_EQ(out.result, FLT_ERR_FILE_CREATE);
            }
            // Memory for the state and the driver's buffers, or for a
            // buffer of one message; a move's piece buffer falls back on its
            // own and never fails.
            if (!fault.atRow && fault.service == KCTL_ALLOC) {
                EXPECT_TRUE(out.result == FLT_ERR_NO_MEMORY || out.result == FLT_ERR_NO_WORK_MEMORY) << out.result;
            }
            EXPECT_NE(after, done) << "failure " << out.result << " reported for the finished edit";
            if (after == done) {
                ++wrong.failedButDone;
                tally();
                continue;
            }
            // A new file: nothing to keep, and the save failed before its
            // header landed, or cut the file back to nothing.
            if (before.empty() && !multiPageFile) {
                EXPECT_TRUE(after.empty()) << "a failed new image is cut back to nothing";
                if (!after.empty()) ++wrong.failedNeither;
                tally();
                continue;
            }
            if (before.empty() && after.empty()) continue;
            // A multi-page file the save created is cut back to its empty header.
            const Bytes kept = before.empty() ? Bytes{'C', 'A', 'T', ' ', 0, 0, 0, 0, 'I', 'L', 'B', 'M'} : before;
            EXPECT_EQ(after, kept) << "failure " << out.result << ", the file not as it was: "
                                   << (multiPageFile ? keptPromise(after, target) : std::string("image changed"));
            if (after != kept) ++wrong.failedNeither;
            tally();
        }
        RecordProperty(what + "_runs", std::to_string(wrong.runs));
        RecordProperty(what + "_mismatches", std::to_string(wrong.total()));
        std::printf("%s: %d runs, %d failures over the finished edit, %d successes over another file, "
                    "%d failures over neither; with a write failing or landing half: %d of %d runs\n",
                    what.c_str(), wrong.runs, wrong.failedButDone, wrong.succeededNotDone, wrong.failedNeither,
                    wrong.writeMismatches, wrong.writeRuns);
        return wrong;
    }

    // Runs `operation` with a kernel that fails now and then for good:
    // every n-th read, seek or write failing, or every n-th write landing
    // half, n from 2 to 16. The file afterwards must be the old one or the
    // finished edit, and the result must say which.
    Mismatches everyRepeatedFault(const Bytes& before, const std::function<Outcome(std::int32_t)>& operation,
                                  const std::string& what) {
        reset(before);
        kctlReset();
        EXPECT_EQ(operation(-1).result, FLT_SUCCESS);
        const Bytes done = readFile(path_);
        Mismatches wrong;
        int succeeded = 0;
        for (KctlService service : {KCTL_READ, KCTL_SEEK, KCTL_WRITE, KCTL_SERVICE_COUNT}) {
            for (std::int32_t n = 2; n <= 16; ++n) {
                const bool shortWrites = service == KCTL_SERVICE_COUNT;
                SCOPED_TRACE(std::string(shortWrites ? "every short write " : "every failing call ") +
                             std::to_string(n) + " of service " + std::to_string(service));
                reset(before);
                kctlReset();
                if (shortWrites) {
                    kctlWriteAnswer(KCTL_ANSWER_COUNT_PLUS, 0);
                    kctlShortWriteEvery(n);
                } else {
                    kctlFailEvery(service, n);
                }
                const Outcome out = operation(-1);
                kctlReset();
                const Bytes after = readFile(path_);
                ++wrong.runs;
                if (out.result == FLT_SUCCESS) {
                    ++succeeded;
                    EXPECT_EQ(after, done) << "success reported for work not done";
                    if (after != done) ++wrong.succeededNotDone;
                } else if (after == done) {
                    ADD_FAILURE() << "failure " << out.result << " reported for the finished edit";
                    ++wrong.failedButDone;
                } else if (after != before) {
                    ADD_FAILURE() << "failure " << out.result << " over neither the old file nor the finished edit";
                    ++wrong.failedNeither;
                }
            }
        }
        std::printf("%s, repeated faults: %d runs, %d finished, %d mismatches\n", what.c_str(), wrong.runs, succeeded,
                    wrong.total());
        return wrong;
    }

    void reset(const Bytes& before) {
        if (before.empty()) {
            std::remove(path_.c_str());
        } else {
            writeBytes(path_, before);
        }
    }

    std::function<Outcome(std::int32_t)> save(const TestImage& image, SaveOptions options) {
        return [this, &image, options](std::int32_t failRow) {
            HostBitmap bitmap =
                makeBitmap(image.width, image.height, image.bitsPerPixel, image.values, ORIENTATION_BOTTOM_UP);
            const Bytes rows = bitmap.rows;
            Outcome out{};
            out.host.colors = image.colors;
            if (failRow >= 0) {
                out.host.failConvertAtRow = failRow;
                out.host.convertAnswer = 0;
            }
            out.result = saveBitmap(path_, bitmap, out.host, options);
            out.orientationAfter = bitmap.descriptor.orientation;
            out.rowsKept = bitmap.rows == rows;
            return out;
        };
    }

    std::function<Outcome(std::int32_t)> deletion(std::int32_t page) {
        return [this, page](std::int32_t) {
            DeletePageRequest request{path_.c_str(), page};
            Outcome out{};
            out.result = fltDeletePage(&request);
            out.orientationAfter = ORIENTATION_BOTTOM_UP;
            out.rowsKept = true;
            return out;
        };
    }

    Pages pages;
    std::string path_ = tempPath("sweep.iff");
};

TEST_F(WriteFaults, SingleImageSave) {
    int i = 0;
    for (const TestImage* image : {&pages.k, &pages.l, &pages.m})
        EXPECT_EQ(everyFault({}, 0, save(*image, {}), "new image " + std::to_string(++i)).total(), 0);
}

// A save over an existing image, failing anywhere, leaves the old image
// byte for byte; over an image small and one large enough that the new
// one is written a whole piece behind it.
TEST_F(WriteFaults, SaveOverAnImage) {
    EXPECT_EQ(everyFault(pages.mBytes, 0, save(pages.k, {}), "over a small image").total(), 0);
    EXPECT_EQ(everyFault(pages.lBytes, 0, save(pages.m, {}), "over a larger image").total(), 0);
    EXPECT_EQ(everyFault(pages.file(), 0, save(pages.l, {}), "over a multi-page file").total(), 0);
}

TEST_F(WriteFaults, NewMultiPageFile) {
    EXPECT_EQ(everyFault({}, 0, save(pages.n, multiPage(PLACE_INSERT, 1)), "new multi-page file").total(), 0);
}

TEST_F(WriteFaults, AppendToMultiPageFile) {
    EXPECT_EQ(everyFault(pages.file(), 0, save(pages.n, multiPage()), "append").total(), 0);
}

TEST_F(WriteFaults, InsertIntoMultiPageFile) {
    for (std::uint32_t page : {1u, 3u, 4u}) {
        const std::string what = "insert before page " + std::to_string(page);
        SCOPED_TRACE(what);
        EXPECT_EQ(everyFault(pages.file(), 0, save(pages.n, multiPage(PLACE_INSERT, page)), what).total(), 0);
    }
}

TEST_F(WriteFaults, ReplaceInMultiPageFile) {
    // Page 9 is past the old pages: the last old page is replaced.
    for (const auto& [page, target] : {std::pair{1u, 1u}, {3u, 3u}, {4u, 4u}, {9u, 4u}}) {
        const std::string what = "replace page " + std::to_string(page);
        SCOPED_TRACE(what);
        EXPECT_EQ(everyFault(pages.file(), target, save(pages.n, multiPage(PLACE_REPLACE, page)), what).total(), 0);
    }
}

// The saves above with their rows packed by worker threads, in batches of
// 3 rows, so that a fault finds batches still out with the workers; the
// batches' memory failing makes the save go on inline.
TEST_F(WriteFaults, SavesPackedByWorkers) {
    const ChosenSaveWorkers chosen(3, 3);
    int i = 0;
    for (const TestImage* image : {&pages.k, &pages.l, &pages.m})
        EXPECT_EQ(everyFault({}, 0, save(*image, {}), "workers, new image " + std::to_string(++i)).total(), 0);
    EXPECT_EQ(everyFault(pages.lBytes, 0, save(pages.k, {}), "workers, over an image").total(), 0);
    EXPECT_EQ(everyFault(pages.file(), 0, save(pages.l, multiPage()), "workers, append").total(), 0);
    EXPECT_EQ(everyFault(pages.file(), 0, save(pages.k, multiPage(PLACE_INSERT, 3)), "workers, insert").total(), 0);
}

TEST_F(WriteFaults, DeletePage) {
    for (const auto& [page, target] : {std::pair{1, 1u}, {3, 3u}, {-1, 4u}}) {
        const std::string what = "delete page " + std::to_string(page);
        SCOPED_TRACE(what);
        EXPECT_EQ(everyFault(pages.file(), target, deletion(page), what).total(), 0);
    }
}

// Every page of a file of three pages and nothing else.
TEST_F(WriteFaults, DeleteEachPageOfThree) {
    const Bytes three = cat({pages.kBytes, pages.lBytes, pages.mBytes});
    for (std::int32_t page : {1, 2, 3}) {
        const std::string what = "delete page " + std::to_string(page) + " of 3";
        SCOPED_TRACE(what);
        EXPECT_EQ(everyFault(three, 0, deletion(page), what).total(), 0);
    }
}

// A kernel that fails every n-th call of a service for good: each step
// of a move, of the move of a saved image over the old one and of the
// length fix-ups tries a failed call again, so the edit ends as the old
// file or the finished one, and says which.
TEST_F(WriteFaults, RepeatedFaultsLeaveTheOldFileOrTheNewOne) {
    const TestImage large = testImage(300, 120, 24, 65);
    const Bytes three = cat({pages.kBytes, pages.lBytes, pages.mBytes});
    EXPECT_EQ(everyRepeatedFault(pages.mBytes, save(large, {}), "24 bits over an image").total(), 0);
    EXPECT_EQ(everyRepeatedFault(three, deletion(2), "delete page 2 of 3").total(), 0);
    EXPECT_EQ(everyRepeatedFault(three, save(pages.n, multiPage(PLACE_INSERT, 1)), "insert before page 1").total(), 0);
    EXPECT_EQ(everyRepeatedFault(three, save(pages.n, multiPage(PLACE_REPLACE, 2)), "replace page 2").total(), 0);
}

}  // namespace
}  // namespace ilbmtest
