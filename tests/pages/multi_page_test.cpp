// Multi-page files: creating, appending, placing new pages and deleting
// pages, each result read back page by page.
#include <gtest/gtest.h>

#include "core/result_codes.h"
#include "tests/support/save_checks.h"

using namespace ilbm;

namespace ilbmtest {
namespace {

// Four pages told apart by their size and pixels.
struct Pages {
    TestImage k = testImage(16, 2, 4, 41), l = testImage(17, 3, 1, 42), m = testImage(40, 1, 24, 43),
              n = testImage(19, 2, 7, 44);
};

class MultiPage : public KernelResources {
protected:
    // A file holding K, L, M, saved one after the other.
    std::string klm() {
        const std::string path = tempPath("klm.iff");
        for (const TestImage* page : {&p.k, &p.l, &p.m}) {
            EXPECT_EQ(saveImage(path, *page, multiPage()), 1);
            EXPECT_TRUE(catLengthMatches(path));
        }
        return path;
    }
    Pages p;
};

TEST_F(MultiPage, SavingToAMissingNameCreatesTheFileAndLaterSavesAppend) {
    const std::string path = tempPath("new.iff");
    ASSERT_EQ(saveImage(path, p.k, multiPage()), 1);
    EXPECT_TRUE(catLengthMatches(path));
    const Bytes one = readFile(path);
    EXPECT_EQ(Bytes(one.begin(), one.begin() + 4), (Bytes{'C', 'A', 'T', ' '}));
    EXPECT_EQ(Bytes(one.begin() + 8, one.begin() + 12), (Bytes{'I', 'L', 'B', 'M'}));
    EXPECT_EQ(infoFor(path).info.formatId, FMT_ILBM_CAT);
    EXPECT_EQ(pagesDiffer(path, {&p.k}), "");
    ASSERT_EQ(saveImage(path, p.l, multiPage()), 1);
    EXPECT_TRUE(catLengthMatches(path));
    EXPECT_EQ(pagesDiffer(path, {&p.k, &p.l}), "");
    const Bytes two = readFile(path);
    EXPECT_TRUE(std::equal(one.begin() + 8, one.end(), two.begin() + 8)) << "the first page is left as it was";
}

TEST_F(MultiPage, SavingIntoASingleImageFileIsRefusedAndChangesNothing) {
    const std::string path = tempPath("single.iff");
    ASSERT_EQ(saveImage(path, p.k), 1);
    const Bytes before = readFile(path);
    TestHost host;
    EXPECT_EQ(saveImage(path, p.l, multiPage(), &host), FLT_ERR_BAD_FORMAT);
    EXPECT_EQ(host.ends, 1);
    EXPECT_EQ(readFile(path), before);
    for (const Bytes& tiny : {Bytes{}, Bytes{'C', 'A', 'T'}}) {
        writeBytes(path, tiny);
        EXPECT_EQ(saveImage(path, p.l, multiPage()), FLT_ERR_BAD_FORMAT);
        EXPECT_EQ(readFile(path), tiny);
    }
}

struct Placement {
    std::uint32_t flags, page;
    const char* order;  // letters of the pages afterwards
};

TEST_F(MultiPage, NewPageIsPlacedAtEveryPosition) {
    const std::vector<Placement> cases = {
        {PLACE_REPLACE, 2, "KNM"}, {PLACE_REPLACE, 3, "KLN"}, {PLACE_REPLACE, 4, "KLN"},
        {PLACE_REPLACE, 5, "KLN"}, {PLACE_REPLACE, 1, "NLM"}, {PLACE_REPLACE, 0, "NLM"},
        {PLACE_REPLACE | PLACE_INSERT, 2, "KNM"}, {PLACE_REPLACE, 0xFFFFFFFF, "KLN"},
        {PLACE_INSERT, 2, "KNLM"}, {PLACE_INSERT, 3, "KLNM"}, {PLACE_INSERT, 1, "NKLM"},
        {PLACE_INSERT, 0, "NKLM"}, {PLACE_INSERT, 4, "KLMN"}, {PLACE_INSERT, 9, "KLMN"},
        {PLACE_INSERT, 0xFFFFFFFF, "KLMN"}, {0, 1, "KLMN"},
    };
    for (const Placement& c : cases) {
        SCOPED_TRACE(std::string(c.flags & PLACE_REPLACE ? "replace " : "insert ") + std::to_string(c.page));
        const std::string path = klm();
        ASSERT_EQ(saveImage(path, p.n, multiPage(c.flags, c.page)), 1);
        EXPECT_TRUE(catLengthMatches(path));
        std::vector<const TestImage*> want;
        for (const char* letter = c.order; *letter != '\0'; ++letter)
            want.push_back(*letter == 'K' ? &p.k : *letter == 'L' ? &p.l : *letter == 'M' ? &p.m : &p.n);
        EXPECT_EQ(pagesDiffer(path, want), "");
    }
}

TEST_F(MultiPage, PlacementIsSkippedWithTheNoPlacementBit) {
    for (std::uint32_t flags : {PLACE_REPLACE, PLACE_INSERT}) {
        const std::string path = klm();
        ASSERT_EQ(saveImage(path, p.n, multiPage(flags, 1, SAVE_FLAG_NO_PLACEMENT)), 1);
        EXPECT_EQ(pagesDiffer(path, {&p.k, &p.l, &p.m, &p.n}), "");
    }
}

TEST_F(MultiPage, ReplacingInAFileWithoutPagesLeavesTheNewPage) {
    for (std::uint32_t flags : {PLACE_REPLACE, PLACE_INSERT}) {
        const std::string path = tempPath("fresh.iff");
        ASSERT_EQ(saveImage(path, p.n, multiPage(flags, 1)), 1);
        EXPECT_TRUE(catLengthMatches(path));
        EXPECT_EQ(pagesDiffer(path, {&p.n}), "");
    }
}

std::int32_t deletePage(const std::string& path, std::int32_t page) {
    DeletePageRequest request{path.c_str(), page};
    return fltDeletePage(&request);
}

TEST_F(MultiPage, DeletesFirstMiddleLastAndMinusOne) {
    struct Case {
        std::int32_t page;
        const char* order;
    };
    for (const Case c : {Case{1, "LM"}, Case{2, "KM"}, Case{3, "KL"}, Case{-1, "KL"}, Case{-7, "KL"}}) {
        SCOPED_TRACE(c.page);
        const std::string path = klm();
        ASSERT_EQ(deletePage(path, c.page), FLT_SUCCESS);
        EXPECT_TRUE(catLengthMatches(path));
        std::vector<const TestImage*> want;
        for (const char* letter = c.order; *letter != '\0'; ++letter)
            want.push_back(*letter == 'K' ? &p.k : *letter == 'L' ? &p.l : &p.m);
        EXPECT_EQ(pagesDiffer(path, want), "");
    }
    const std::string path = klm();
    ASSERT_EQ(deletePage(path, 2), FLT_SUCCESS);
    ASSERT_EQ(deletePage(path, 1), FLT_SUCCESS);
    EXPECT_EQ(pagesDiffer(path, {&p.m}), "");
    EXPECT_EQ(deletePage(path, 1), FLT_ERR_ONLY_PAGE);
}

// A read the kernel fails while a deletion walks the pages is told as a
// failed read, never as a page number the file does not have; the file
// stays as it was unless the deletion went through.
TEST_F(MultiPage, AFailedReadDuringADeletionIsNoBadPageNumber) {
    const std::string path = klm();
    const Bytes before = readFile(path);
    kctlReset();
    ASSERT_EQ(deletePage(path, 2), FLT_SUCCESS);
    const std::int32_t reads = kctlCalls(KCTL_READ);
    const Bytes done = readFile(path);
    for (std::int32_t nth = 1; nth <= reads; ++nth) {
        SCOPED_TRACE("read " + std::to_string(nth) + " of " + std::to_string(reads));
        writeBytes(path, before);
        kctlReset();
        kctlFailNth(KCTL_READ, nth);
        const std::int32_t result = deletePage(path, 2);
        kctlReset();
        EXPECT_NE(result, FLT_ERR_BAD_PAGE_NUMBER);
        EXPECT_EQ(readFile(path), result == FLT_SUCCESS ? done : before);
    }
}

TEST_F(MultiPage, DeletionRefusalsLeaveTheFileUnchanged) {
    const std::string three = klm();
    const std::string one = tempPath("one.iff");
    ASSERT_EQ(saveImage(one, p.k, multiPage()), 1);
    const std::string single = tempPath("single.iff");
    ASSERT_EQ(saveImage(single, p.k), 1);
    const std::string empty = tempPath("empty.iff");
    writeBytes(empty, cat({form("TEXT", {chunk("NAME", {1, 2})})}));
    const std::string shortFile = tempPath("short.iff");
    writeBytes(shortFile, Bytes{'C', 'A', 'T'});
    struct Case {
        std::string path;
        std::int32_t page, expected;
    };
    const std::vector<Case> cases = {
        {one, 1, FLT_ERR_ONLY_PAGE},          {one, 2, FLT_ERR_BAD_PAGE_NUMBER},
        {one, -1, FLT_ERR_ONLY_PAGE},         {three, 4, FLT_ERR_BAD_PAGE_NUMBER},
        {three, 0, FLT_ERR_BAD_PAGE_NUMBER},  {single, 1, FLT_ERR_BAD_FORMAT},
        {shortFile, 1, FLT_ERR_BAD_FORMAT},   {empty, -1, FLT_ERR_BAD_PAGE_NUMBER},
        {empty, 1, FLT_ERR_BAD_PAGE_NUMBER},
    };
    for (const Case& c : cases) {
        const Bytes before = readFile(c.path);
        EXPECT_EQ(deletePage(c.path, c.page), c.expected) << c.path << " page " << c.page;
        EXPECT_EQ(readFile(c.path), before) << c.path << " page " << c.page;
    }
    EXPECT_EQ(deletePage(tempPath("missing.iff"), 1), FLT_ERR_FILE_CREATE);
    DeletePageRequest unnamed{nullptr, 1};
    EXPECT_EQ(fltDeletePage(&unnamed), FLT_ERR_FILE_CREATE);
}

// A page whose FORM length is odd: an annotation without pad as its last
// chunk, the pad byte after the FORM.
Bytes oddPage(const TestImage& image) {
    Image img = ilbmtest::image(static_cast<std::uint32_t>(image.width), static_cast<std::uint32_t>(image.height),
                                static_cast<std::uint32_t>(image.bitsPerPixel));
    std::vector<Rgb> colors;
    for (const HostColorEntry& c : image.colors) colors.push_back({c.red, c.green, c.blue});
    img.colors = colors;
    img.pixels = image.values;
    Bytes inner;
    appendId(inner, "ILBM");
    append(inner, img.chunks());
    append(inner, chunk("ANNO", {'a', 'b', 'c'}, false));
    return chunk("FORM", inner);
}

TEST_F(MultiPage, OddLengthMembersStayAlignedWhenPagesMove) {
    const Bytes odd = oddPage(p.l);
    ASSERT_EQ(odd.size() % 2, 0u);
    ASSERT_EQ((odd[7] & 1), 1) << "the FORM length is odd";
    const Bytes foreign = chunk("ANNO", {'x', 'y', 'z', 'w', 'v'});
    Bytes kFile = readFile([&] {
        const std::string path = tempPath("k.iff");
        EXPECT_EQ(saveImage(path, p.k), 1);
        return path;
    }());
    Bytes mFile = readFile([&] {
        const std::string path = tempPath("m.iff");
        EXPECT_EQ(saveImage(path, p.m), 1);
        return path;
    }());
    const Bytes file = cat({kFile, foreign, odd, mFile});
    ASSERT_EQ(pagesDiffer(writeTemp(file), {&p.k, &p.l, &p.m}), "");

    struct Case {
        std::int32_t page;
        std::vector<const TestImage*> after;
    };
    for (const Case& c : {Case{1, {&p.l, &p.m}}, Case{2, {&p.k, &p.m}}, Case{3, {&p.k, &p.l}}}) {
        const std::string path = writeTemp(file);
        ASSERT_EQ(deletePage(path, c.page), FLT_SUCCESS) << c.page;
        EXPECT_TRUE(catLengthMatches(path));
        EXPECT_EQ(pagesDiffer(path, c.after), "") << "deleting " << c.page;
    }
    for (std::uint32_t flags : {PLACE_REPLACE, PLACE_INSERT}) {
        const std::string path = writeTemp(file);
        ASSERT_EQ(saveImage(path, p.n, multiPage(flags, 2)), 1);
        EXPECT_TRUE(catLengthMatches(path));
        if (flags == PLACE_REPLACE) {
            EXPECT_EQ(pagesDiffer(path, {&p.k, &p.n, &p.m}), "");
        } else {
            EXPECT_EQ(pagesDiffer(path, {&p.k, &p.n, &p.l, &p.m}), "");
        }
    }
}

// A new page goes at the end of the file; behind members that do not end
// exactly there it would be found as no page, or misalign the walk so that
// pages before it are lost. Such files are refused and left as they were.
TEST_F(MultiPage, SavingBehindMembersThatDoNotFillTheFileIsRefused) {
    const std::string single = tempPath("k.iff");
    ASSERT_EQ(saveImage(single, p.k), 1);
    const Bytes kFile = readFile(single);
    auto withTail = [&](const Bytes& tail) {
        Bytes file = cat({kFile});
        file.insert(file.end(), tail.begin(), tail.end());
        const auto length = static_cast<std::uint32_t>(file.size() - 8);
        for (int i = 0; i < 4; ++i) file[4 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(length >> (24 - 8 * i));
        return file;
    };
    // A header whose length runs past the end, a member header cut short,
    // and a member running past the end: the reader refuses each as well.
    const Bytes lastEight = withTail({1, 2, 3, 4, 5, 6, 7, 8});
    ASSERT_EQ(pagesDiffer(writeTemp(lastEight), {&p.k}), "fltInfo gives -9");
    const Bytes pastEnd = withTail({'A', 'N', 'N', 'O', 0, 0, 0, 40, 'x', 'y', 'z', 'w'});
    for (const Bytes& file : {lastEight, withTail({'A', 'N', 'N', 'O', 0, 0}), pastEnd}) {
        for (const std::uint32_t flags : {std::uint32_t{0}, std::uint32_t{PLACE_REPLACE}, std::uint32_t{PLACE_INSERT}}) {
            const std::string path = writeTemp(file);
            TestHost host;
            EXPECT_EQ(saveImage(path, p.n, multiPage(flags, 1), &host), FLT_ERR_BAD_FORMAT) << file.size();
            EXPECT_EQ(host.ends, 1);
            EXPECT_EQ(readFile(path), file);
        }
    }
    EXPECT_EQ(pagesDiffer(writeTemp(lastEight), {&p.k}), "fltInfo gives -9");
}

// A multi-page file whose last member has an odd length and whose final
// pad byte is missing reads, but no page is added or deleted: a page
// appended behind it would start at an odd offset.
TEST_F(MultiPage, AFileMissingItsFinalPadByteIsReadButNotEdited) {
    const std::string kPath = tempPath("k.iff");
    ASSERT_EQ(saveImage(kPath, p.k), 1);
    Bytes odd;
    appendId(odd, "ILBM");
    append(odd, image(8, 2, 1).chunks());
    append(odd, chunk("ANNO", {'x'}, false));
    Bytes members;
    appendId(members, "ILBM");
    append(members, readFile(kPath));
    append(members, chunk("FORM", odd, false));
    const Bytes file = chunk("CAT ", members, false);
    ASSERT_EQ(file.size() % 2, 1u);
    const std::string path = writeTemp(file, "nopad.iff");
    const InfoResult info = infoFor(path, 2);
    ASSERT_EQ(info.result, FLT_SUCCESS);
    EXPECT_EQ(info.info.pageCount, 2);
    EXPECT_EQ(loadFile(path, 2).result, FLT_SUCCESS);
    for (const std::uint32_t flags : {std::uint32_t{0}, std::uint32_t{PLACE_REPLACE}, std::uint32_t{PLACE_INSERT}}) {
        EXPECT_EQ(saveImage(path, p.n, multiPage(flags, 1)), FLT_ERR_BAD_FORMAT) << flags;
        EXPECT_EQ(readFile(path), file);
    }
    for (const std::int32_t page : {1, 2, -1}) {
        DeletePageRequest request{path.c_str(), page};
        EXPECT_EQ(fltDeletePage(&request), FLT_ERR_BAD_PAGE_NUMBER) << page;
        EXPECT_EQ(readFile(path), file);
    }
}

// Eight zero bytes after the pages, inside the CAT length, are an empty
// chunk: the reader and the editor both step over it, so the file has its
// two pages for reading, deleting and appending alike.
TEST_F(MultiPage, AnEmptyChunkAfterThePagesIsSteppedOverByEveryWalk) {
    const std::string kPath = tempPath("k.iff"), nPath = tempPath("n.iff");
    ASSERT_EQ(saveImage(kPath, p.k), 1);
    ASSERT_EQ(saveImage(nPath, p.n), 1);
    Bytes file = cat({readFile(kPath), readFile(nPath)});
    file.insert(file.end(), 8, 0);
    const auto length = static_cast<std::uint32_t>(file.size() - 8);
    for (int i = 0; i < 4; ++i) file[4 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(length >> (24 - 8 * i));
    ASSERT_EQ(pagesDiffer(writeTemp(file), {&p.k, &p.n}), "");

    const std::string appended = writeTemp(file);
    EXPECT_EQ(saveImage(appended, p.l, multiPage(0, 1)), 1);
    EXPECT_EQ(pagesDiffer(appended, {&p.k, &p.n, &p.l}), "");

    const std::string deleted = writeTemp(file);
    EXPECT_EQ(deletePage(deleted, 2), FLT_SUCCESS);
    EXPECT_EQ(pagesDiffer(deleted, {&p.k}), "");
}

}  // namespace
}  // namespace ilbmtest
