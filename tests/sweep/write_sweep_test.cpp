// Saves and deletions with an allocation, read, seek or write failing at
// each of their kernel calls in turn: a failure code whenever the work is not
// done (and exactly the fault-free file when it is), nothing leaked, the
// conversion ended and the bitmap's orientation given back, and a
// multi-page file left with its length right, every page readable, and
// every page that was not asked to change there, byte for byte, in order.
#include <gtest/gtest.h>

#include <algorithm>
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

// What a failed operation on a multi-page file may leave: the file as it
// was, or as the operation makes it (a move that could not be undone is
// finished instead); a replacement may also leave the new page standing
// beside the page it was to replace, when it failed after putting it
// there. Any other outcome keeps every page not asked to change.
struct Promise {
    bool multiPageFile;
    std::size_t target;  // 1-based index into the old pages, 0 for none
    bool mayKeepBoth = false;
};

// One kernel call failing (writes: also landing only half), at call nth.
struct Fault {
    KctlService service;
    std::int32_t nth;
    bool shortWrite;
};

std::string describe(const Fault& fault, std::int32_t calls) {
    const std::string kind = fault.shortWrite                ? "short write "
                             : fault.service == KCTL_ALLOC ? "alloc "
                             : fault.service == KCTL_READ  ? "read "
                             : fault.service == KCTL_SEEK  ? "seek "
                                                           : "write ";
    return kind + std::to_string(fault.nth) + " of " + std::to_string(calls);
}

class WriteFaults : public KernelResources {
protected:
    // Empty when a file after a failure keeps what was promised.
    std::string keptPromise(const Bytes& after, const Promise& promise) {
        if (!catLengthMatches(path_)) return "CAT length not the file size - 8";
        const std::optional<std::vector<Bytes>> found = pagesOf(after);
        if (!found) return "members no longer fill the file";
        const InfoResult info = infoFor(path_, 1);
        if (info.result != FLT_SUCCESS || info.info.pageCount != static_cast<std::int32_t>(found->size()))
            return "fltInfo does not count the pages";
        for (std::size_t page = 2; page <= found->size(); ++page)
            if (infoFor(path_, static_cast<std::uint32_t>(page)).result != FLT_SUCCESS)
                return "page " + std::to_string(page) + " unreadable";
        const std::vector<Bytes> old = pages.old();
        std::vector<Bytes> kept, wanted;
        int newPages = 0, targets = 0;
        for (const Bytes& page : *found) {
            const bool isTarget = promise.target != 0 && page == old[promise.target - 1];
            if (page == pages.nBytes) {
                ++newPages;
            } else if (isTarget) {
                ++targets;
            } else {
                kept.push_back(page);
            }
        }
        for (std::size_t i = 0; i < old.size(); ++i)
            if (i + 1 != promise.target) wanted.push_back(old[i]);
        if (newPages > 1 || targets > 1) return "a page stands twice";
        if (kept != wanted) return "a page not asked to change was lost, altered or moved";
        return {};
    }

    // Runs `operation` once cleanly, then once per call of each service
    // with that call failing, and once per write with that write landing
    // only half while the kernel answers that all of it landed; the file is
    // put back to `before` each time.
    void everyFault(const Bytes& before, const Promise& promise, const std::function<Outcome()>& operation) {
        reset(before);
        kctlReset();
        const Outcome clean = operation();
        ASSERT_EQ(clean.result, FLT_SUCCESS);
        std::int32_t calls[KCTL_SERVICE_COUNT];
        for (int s = 0; s < KCTL_SERVICE_COUNT; ++s) calls[s] = kctlCalls(s);
        kctlReset();
        const Bytes done = readFile(path_);

        std::vector<Fault> faults;
        for (KctlService service : {KCTL_ALLOC, KCTL_READ, KCTL_SEEK, KCTL_WRITE})
            for (std::int32_t nth = 1; nth <= calls[service]; ++nth) faults.push_back({service, nth, false});
        for (std::int32_t nth = 1; nth <= calls[KCTL_WRITE]; ++nth) faults.push_back({KCTL_WRITE, nth, true});

        for (const Fault& fault : faults) {
            SCOPED_TRACE(describe(fault, calls[fault.service]));
            reset(before);
            const LiveResources resources = liveResources();
            kctlReset();
            if (fault.shortWrite) {
                kctlWriteAnswer(KCTL_ANSWER_COUNT_PLUS, 0);
                kctlShortWriteNth(fault.nth);
            } else {
                kctlFailNth(fault.service, fault.nth);
            }
            const Outcome out = operation();
            EXPECT_EQ(countRun(fault.service, fault.nth, out.result, resources), 0) << "kernel resources left behind";
            kctlReset();
            EXPECT_EQ(out.host.ends, out.host.begins);
            EXPECT_FALSE(out.host.endMisused);
            EXPECT_EQ(out.orientationAfter, ORIENTATION_BOTTOM_UP);
            EXPECT_TRUE(out.rowsKept);
            const Bytes after = readFile(path_);
            if (out.result == FLT_SUCCESS) {
                EXPECT_EQ(after, done) << "success reported for work not done";
                continue;
            }
            if (fault.shortWrite) {
                EXPECT_EQ(out.result, FLT_ERR_FILE_CREATE);
            }
            if (!promise.multiPageFile || after == before) continue;
            if (before.empty()) {
                // A file the save created is cut back to its empty header.
                EXPECT_EQ(after, (Bytes{'C', 'A', 'T', ' ', 0, 0, 0, 0, 'I', 'L', 'B', 'M'}));
                continue;
            }
            EXPECT_EQ(keptPromise(after, promise), "") << "result " << out.result;
            if (after == done) continue;
            EXPECT_TRUE(promise.mayKeepBoth) << "neither the file as it was nor as the operation makes it";
            EXPECT_EQ(keptPromise(after, {true, 0}), "") << "the page to replace is gone, its replacement not there";
        }
    }

    void reset(const Bytes& before) {
        if (before.empty()) {
            std::remove(path_.c_str());
        } else {
            writeBytes(path_, before);
        }
    }

    std::function<Outcome()> save(const TestImage& image, SaveOptions options) {
        return [this, &image, options]() {
            HostBitmap bitmap =
                makeBitmap(image.width, image.height, image.bitsPerPixel, image.values, ORIENTATION_BOTTOM_UP);
            const Bytes rows = bitmap.rows;
            Outcome out{};
            out.host.colors = image.colors;
            out.result = saveBitmap(path_, bitmap, out.host, options);
            out.orientationAfter = bitmap.descriptor.orientation;
            out.rowsKept = bitmap.rows == rows;
            return out;
        };
    }

    std::function<Outcome()> deletion(std::int32_t page) {
        return [this, page]() {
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
    for (const TestImage* image : {&pages.k, &pages.l, &pages.m}) everyFault({}, {false, 0}, save(*image, {}));
}

TEST_F(WriteFaults, NewMultiPageFile) { everyFault({}, {true, 0}, save(pages.n, multiPage(PLACE_INSERT, 1))); }

TEST_F(WriteFaults, AppendToMultiPageFile) { everyFault(pages.file(), {true, 0}, save(pages.n, multiPage())); }

TEST_F(WriteFaults, InsertIntoMultiPageFile) {
    for (std::uint32_t page : {1u, 3u, 4u}) {
        SCOPED_TRACE("insert before page " + std::to_string(page));
        everyFault(pages.file(), {true, 0}, save(pages.n, multiPage(PLACE_INSERT, page)));
    }
}

TEST_F(WriteFaults, ReplaceInMultiPageFile) {
    // Page 9 is past the old pages: the last old page is replaced.
    for (const auto& [page, target] : {std::pair{1u, 1u}, {3u, 3u}, {4u, 4u}, {9u, 4u}}) {
        SCOPED_TRACE("replace page " + std::to_string(page));
        everyFault(pages.file(), {true, target, true}, save(pages.n, multiPage(PLACE_REPLACE, page)));
    }
}

TEST_F(WriteFaults, DeletePage) {
    for (const auto& [page, target] : {std::pair{1, 1u}, {3, 3u}, {-1, 4u}}) {
        SCOPED_TRACE("delete page " + std::to_string(page));
        everyFault(pages.file(), {true, target}, deletion(page));
    }
}

}  // namespace
}  // namespace ilbmtest
