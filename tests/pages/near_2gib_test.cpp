// Multi-page files of just under 2 GiB, the most a 32-bit position can
// tell: edits whose result fits within 2^31 - 1 bytes succeed (an
// insertion with room for a sixteenth of the page more), and one that
// would pass it by a single byte fails with the file as it was. The files are sparse: a member that is no page fills
// all but the last few kilobytes, and the edits are placed at the end, so
// that a run copies only those kilobytes. Skipped where the file system
// has no sparse files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>

#include "core/result_codes.h"
#include "pages/byte_mover.h"
#include "pages/cat_header.h"
#include "pages/edit_state.h"
#include "tests/support/save_checks.h"

using namespace ilbm;

namespace ilbmtest {
namespace {

// The largest even size: multi-page files have even lengths.
constexpr std::int64_t kLargest = INT32_MAX - 1;

void putBe32(Bytes& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
}

class Near2GiB : public KernelResources {
protected:
    void SetUp() override {
        KernelResources::SetUp();
        k = testImage(40, 6, 3, 101);
        l = testImage(33, 5, 24, 102);
        n = testImage(48, 7, 8, 103);
        for (const auto& [image, bytes] : {std::pair{&k, &kBytes}, {&l, &lBytes}, {&n, &nBytes}}) {
            const std::string single = tempPath("page.iff");
            ASSERT_EQ(saveImage(single, *image), FLT_SUCCESS);
            *bytes = readFile(single);
            std::remove(single.c_str());
        }
        // A probe: a file of 2 GiB that takes no room.
        const std::string probe = tempPath("sparse-probe.iff");
        if (!writeSparseCat(probe, kLargest, {})) GTEST_SKIP() << "the file system here has no sparse files";
        std::remove(probe.c_str());
    }
    void TearDown() override {
        std::remove(path_.c_str());
        KernelResources::TearDown();
    }

    void makeFile(std::int64_t size, const std::vector<const Bytes*>& pages) {
        std::vector<Bytes> members;
        std::int64_t pagesSize = 0;
        for (const Bytes* page : pages) {
            members.push_back(*page);
            pagesSize += static_cast<std::int64_t>(page->size());
        }
        ASSERT_TRUE(writeSparseCat(path_, size, members));
        fillerEnd_ = size - pagesSize;
    }

    std::int64_t fileSize() const {
        struct stat st {};
        return ::stat(path_.c_str(), &st) == 0 ? static_cast<std::int64_t>(st.st_size) : -1;
    }

    // The first 24 bytes and the bytes from the end of the filler on.
    Bytes headAndTail() const {
        const std::int64_t size = fileSize();
        const std::int64_t from = std::min(fillerEnd_, size);
        Bytes bytes(static_cast<std::size_t>(24 + size - from));
        const int fd = ::open(path_.c_str(), O_RDONLY);
        EXPECT_GE(fd, 0);
        EXPECT_EQ(::pread(fd, bytes.data(), 24, 0), 24);
        EXPECT_EQ(::pread(fd, bytes.data() + 24, bytes.size() - 24, static_cast<off_t>(from)),
                  static_cast<ssize_t>(bytes.size() - 24));
        ::close(fd);
        return bytes;
    }

    // What head and tail are once the pages are these, the file `size` long.
    Bytes expected(std::int64_t size, const std::vector<const Bytes*>& pages) const {
        Bytes bytes = headAndTail();
        bytes.resize(24);
        putBe32(bytes, 4, static_cast<std::uint32_t>(size - 8));
        for (const Bytes* page : pages) bytes.insert(bytes.end(), page->begin(), page->end());
        return bytes;
    }

    std::int32_t deletePage(std::int32_t page) {
        DeletePageRequest request{path_.c_str(), page};
        return fltDeletePage(&request);
    }

    // Runs an edit on a file of `size` holding `before`: success and
    // `after` when `fits`, else FLT_ERR_FILE_CREATE and the file as it was.
    void edit(const std::string& what, std::int64_t size, const std::vector<const Bytes*>& before,
              const std::function<std::int32_t()>& run, std::int64_t sizeAfter, const std::vector<const Bytes*>& after,
              bool fits) {
        SCOPED_TRACE(what + (fits ? ", right at the limit" : ", one byte over it"));
        makeFile(size, before);
        if (HasFatalFailure()) return;
        const Bytes old = headAndTail();
        const std::int32_t result = run();
        if (fits) {
            ASSERT_EQ(result, FLT_SUCCESS);
            EXPECT_EQ(fileSize(), sizeAfter);
            EXPECT_EQ(headAndTail(), expected(sizeAfter, after)) << "pages or CAT length wrong";
            const InfoResult info = infoFor(path_, static_cast<std::uint32_t>(after.size()));
            EXPECT_EQ(info.result, FLT_SUCCESS);
            EXPECT_EQ(info.info.pageCount, static_cast<std::int32_t>(after.size()));
        } else {
            EXPECT_EQ(result, refusal_);
            EXPECT_EQ(fileSize(), size);
            EXPECT_EQ(headAndTail(), old);
        }
    }

    TestImage k, l, n;
    Bytes kBytes, lBytes, nBytes;
    std::string path_ = tempPath("near-2gib.iff");
    std::int64_t fillerEnd_ = 0;
    std::int32_t refusal_ = FLT_ERR_FILE_CREATE;  // the code of an edit past the limit
};

// One more byte than the limit is two more than the largest even size.
constexpr std::int64_t kOver = 2;

TEST_F(Near2GiB, AppendGrowsTheFileToTheLimitAndNoFurther) {
    const auto z = static_cast<std::int64_t>(nBytes.size());
    for (const std::int64_t over : {std::int64_t{0}, kOver}) {
        const std::int64_t size = kLargest - z + over;
        edit("append", size, {&kBytes, &lBytes}, [&] { return saveImage(path_, n, multiPage()); }, size + z,
             {&kBytes, &lBytes, &nBytes}, over == 0);
    }
}

// Replacing the last page makes no room beside it: the largest size is the
// file with the new page appended.
TEST_F(Near2GiB, ReplacingTheLastPageNeedsRoomForTheNewPageOnce) {
    const auto z = static_cast<std::int64_t>(nBytes.size()), y = static_cast<std::int64_t>(lBytes.size());
    for (const std::int64_t over : {std::int64_t{0}, kOver}) {
        const std::int64_t size = kLargest - z + over;
        edit("replace page 2", size, {&kBytes, &lBytes},
             [&] { return saveImage(path_, n, multiPage(PLACE_REPLACE, 2)); }, size + z - y, {&kBytes, &nBytes},
             over == 0);
    }
}

// An insertion opens a gap for the page while the page still stands at
// the end: with room for the page twice it moves it in one step; with
// less, in chunks of the room left, down to a sixteenth of the page (more
// steps would take too long on a file this size). Past that, and past
// the limit itself, it is refused.
TEST_F(Near2GiB, InsertingNeedsRoomForAChunkOfTheNewPageMore) {
    const auto z = static_cast<std::int64_t>(nBytes.size()), x = static_cast<std::int64_t>(kBytes.size());
    const std::int64_t sixteenth = (z + 15) / 16;
    struct Case {
        const char* what;
        std::int64_t room;  // what the file may grow by beyond the result
        bool fits;
    };
    // Results are even, the room to 2^31 - 1 odd.
    const std::int64_t oddSixteenth = sixteenth | 1;
    const Case cases[] = {
        {"room for the page twice", z + 1, true},
        {"room for a third of it", z / 3 | 1, true},
        {"room for a sixteenth", oddSixteenth, true},
        {"room for less than a sixteenth", oddSixteenth - 2, false},
        {"the result one byte past the limit", -1, false},
    };
    for (const Case& c : cases) {
        const std::int64_t result = INT32_MAX - c.room, size = result - z;
        edit(std::string("insert before page 2, ") + c.what, size, {&kBytes, &lBytes},
             [&] { return saveImage(path_, n, multiPage(PLACE_INSERT, 2)); }, result, {&kBytes, &nBytes, &lBytes},
             c.fits);
        edit(std::string("replace page 1, ") + c.what, size, {&kBytes, &lBytes},
             [&] { return saveImage(path_, n, multiPage(PLACE_REPLACE, 1)); }, result - x, {&nBytes, &lBytes},
             c.fits);
    }
}

// A deletion only shrinks a file; one of 2^31 bytes or more is no file the
// module can address, and is left alone.
TEST_F(Near2GiB, DeletionAtTheLimitAndPastIt) {
    const auto y = static_cast<std::int64_t>(lBytes.size());
    refusal_ = FLT_ERR_BAD_PAGE_NUMBER;  // its pages cannot be counted
    for (const std::int64_t over : {std::int64_t{0}, kOver}) {
        edit("delete page 2", kLargest + over, {&kBytes, &lBytes}, [&] { return deletePage(2); }, kLargest + over - y,
             {&kBytes}, over == 0);
    }
}

// The page code's own refusals, straight at the primitives: nothing is
// written, and the state still says the file is untouched.
TEST_F(Near2GiB, PrimitivesRefuseToPassTheLimitBeforeWritingAnything) {
    struct Case {
        const char* what;
        std::int64_t size;
        std::function<std::int32_t(std::int32_t, FileState&)> run;
        std::int32_t result;
    };
    // Moving the last 10 bytes of a file that ends `room` bytes short of
    // 2^31 - 1 up by `room` makes it end exactly there.
    const std::int64_t end = kLargest - 1000, room = INT32_MAX - end;
    const auto grow = [end](std::int64_t gap) {
        return [end, gap](std::int32_t f, FileState& s) {
            return moveBytes(f, static_cast<std::int32_t>(end - 10), static_cast<std::int32_t>(end - 10 + gap), s);
        };
    };
    const Case cases[] = {
        {"a growing move to the limit", end, grow(room), FLT_SUCCESS},
        {"a growing move one byte past it", end, grow(room + 1), kPastOffsetLimit},
        {"a length fix-up whose pad would pass it", INT32_MAX,
         [](std::int32_t f, FileState&) { return fixCatLength(f); }, kPastOffsetLimit},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::int64_t size = c.size;
        if (size % 2 == 0) {
            makeFile(size, {&kBytes});
        } else {
            makeFile(size - 1, {&kBytes});
            ASSERT_EQ(::truncate(path_.c_str(), static_cast<off_t>(size)), 0);
        }
        const Bytes old = headAndTail();
        const std::int32_t file = krnOpen(path_.c_str(), KRN_O_UNTRANSLATED | KRN_O_READWRITE, KRN_PERM_WRITE);
        ASSERT_GE(file, 0);
        kctlReset();
        FileState state;
        EXPECT_EQ(c.run(file, state), c.result);
        const std::int32_t writes = kctlCalls(KCTL_WRITE);
        krnClose(file);
        if (c.result == FLT_SUCCESS) {
            EXPECT_EQ(fileSize(), INT32_MAX);
            continue;
        }
        EXPECT_EQ(writes, 0);
        EXPECT_EQ(state.change, FileChange::untouched);
        EXPECT_EQ(fileSize(), size);
        EXPECT_EQ(headAndTail(), old);
    }
}

// A single image of 2^31 - 1 bytes missing its final pad byte: its
// outermost group would end at 2^31, past every position. It is refused
// as damaged, not walked as a group that ends before it starts.
TEST_F(Near2GiB, AnImageOfTheLargestSizeMissingItsPadByteIsRefusedAsDamaged) {
    Bytes head = form("ILBM", {bmhd(16, 1, 1)});
    const std::uint32_t outer = INT32_MAX - 8;  // odd: the pad byte is missing
    putBe32(head, 4, outer);
    const std::size_t bodyAt = head.size();
    head.resize(bodyAt + 8);
    for (int i = 0; i < 4; ++i) head[bodyAt + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>("BODY"[i]);
    putBe32(head, bodyAt + 4, static_cast<std::uint32_t>(INT32_MAX - static_cast<std::int64_t>(head.size())));
    const int fd = ::open(path_.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, head.data(), head.size()), static_cast<ssize_t>(head.size()));
    ASSERT_EQ(::ftruncate(fd, INT32_MAX), 0);
    ::close(fd);
    EXPECT_EQ(infoFor(path_).result, FLT_ERR_BAD_FORMAT);
    EXPECT_EQ(loadFile(path_).result, FLT_ERR_BAD_FORMAT);
}

}  // namespace
}  // namespace ilbmtest
