// The reader and the page editor walk a multi-page file with the same
// walker, so they must see the same pages in every file: the same count,
// each page's image inside the extent the editor would move, and a file
// one of them refuses refused by the other (but for the one deliberate
// difference: a file missing its final pad byte is read, never edited).
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <vector>

#include "core/dispatch.h"
#include "core/filter_context.h"
#include "core/messages.h"
#include "core/result_codes.h"
#include "host/kernel_services.h"
#include "pages/page_scanner.h"
#include "tests/support/anim_builder.h"
#include "tests/support/deep_builder.h"
#include "tests/support/host_calls.h"

using namespace ilbm;
using namespace ilbmtest;

namespace {

struct ReaderView {
    std::int32_t result = 0;
    std::int32_t pageCount = 0;
    std::uint32_t pageNumber = 0;
    std::int32_t bodyOffset = 0;
};

// FLTMSG_READ_HEADER as fltInfo sends it, with the context kept for its offsets.
ReaderView readerSees(std::int32_t file, std::uint32_t page) {
    std::int32_t size = 0;
    readDispatch(FLTMSG_READ_STATE_SIZE, 0, &size);
    std::vector<std::uint64_t> state(static_cast<std::size_t>(size) / 8 + 1, 0);
    FilterContext context{};
    context.privateState = state.data();
    context.pageNumber = page;
    const std::int32_t result = readDispatch(FLTMSG_READ_HEADER, file, &context);
    return {result, context.pageCount, context.pageNumber, context.bodyOffset};
}

std::uint32_t be32(const Bytes& b, std::size_t at) {
    return static_cast<std::uint32_t>(b[at]) << 24 | static_cast<std::uint32_t>(b[at + 1]) << 16 |
           static_cast<std::uint32_t>(b[at + 2]) << 8 | b[at + 3];
}

// Returns the number of pages both saw (-1 when the file was refused).
int expectAgreement(const Bytes& file, const std::string& name) {
    if (file.size() < 12 || std::memcmp(file.data(), "CAT ", 4) != 0) return -1;
    const std::string path = writeTemp(file, "agree.iff");
    const std::int32_t handle = krnOpen(path.c_str(), KRN_O_UNTRANSLATED, KRN_PERM_READ);
    EXPECT_NE(handle, -1);
    const std::uint32_t length = be32(file, 4);
    const bool padMissing = (length & 1u) != 0 && std::uint64_t{length} + 8 == file.size();
    const std::int32_t fills = checkMembersFillFile(handle);
    const ReaderView first = readerSees(handle, 1);
    int pages = -1;
    // A CAT holding a LIST is read, pages of the LIST among them, but never
    // edited: the pages are still counted alike.
    if (fills != FLT_SUCCESS && fills != FLT_ERR_UNSUPPORTED) {
        if (!padMissing) {
            EXPECT_NE(first.result, FLT_SUCCESS) << name << ": read, yet the editor refuses it (" << fills << ")";
        }
    } else {
        EXPECT_FALSE(padMissing) << name;
        PageExtent last;
        EXPECT_EQ(scanPages(handle, LAST_PAGE, last), FLT_SUCCESS) << name;
        pages = last.count;
        if (last.count == 0) {
            EXPECT_EQ(first.result, FLT_ERR_NO_SUCH_PAGE) << name;
        }
        for (std::int32_t k = 1; k <= last.count; ++k) {
            PageExtent extent;
            EXPECT_EQ(scanPages(handle, k, extent), FLT_SUCCESS) << name << " page " << k;
            EXPECT_EQ(extent.count, k) << name;
            const ReaderView view = readerSees(handle, static_cast<std::uint32_t>(k));
            // A page may be refused for what its image holds, never for
            // want of pages.
            EXPECT_NE(view.result, FLT_ERR_NO_SUCH_PAGE) << name << " page " << k;
            if (view.result != FLT_SUCCESS) continue;
            EXPECT_EQ(view.pageCount, last.count) << name;
            EXPECT_EQ(view.pageNumber, static_cast<std::uint32_t>(k)) << name;
            EXPECT_GE(view.bodyOffset, extent.start + 12 + 8) << name << " page " << k;
            EXPECT_LE(view.bodyOffset, extent.end + 1) << name << " page " << k;
        }
    }
    krnClose(handle);
    return pages;
}

Bytes withTail(Bytes file, const Bytes& tail) {
    file.insert(file.end(), tail.begin(), tail.end());
    const auto length = static_cast<std::uint32_t>(file.size() - 8);
    for (int i = 0; i < 4; ++i) file[4 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(length >> (24 - 8 * i));
    return file;
}

// Each file as it is and as the page of multi-page files, alone, twice, and
// followed by an empty chunk or by a header that runs past the end.
void checkAllForms(const Bytes& file, const std::string& name) {
    expectAgreement(file, name);
    const Bytes one = cat({file});
    expectAgreement(one, name + " in a CAT");
    expectAgreement(cat({file, file}), name + " twice in a CAT");
    expectAgreement(withTail(one, Bytes(8, 0)), name + " in a CAT, an empty chunk after");
    expectAgreement(withTail(one, Bytes(8, 0xEE)), name + " in a CAT, a header past the end after");
}

std::vector<std::filesystem::path> filesUnder(const std::filesystem::path& dir) {
    std::vector<std::filesystem::path> files;
    if (!std::filesystem::is_directory(dir)) return files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
        if (!entry.is_regular_file() || entry.path().filename().string().starts_with(".")) continue;
        const std::string ext = entry.path().extension().string();
        if (ext == ".md" || ext == ".png") continue;
        files.push_back(entry.path());
    }
    return files;
}

class ReaderEditorAgreement : public KernelResources {};

TEST_F(ReaderEditorAgreement, BuiltCasesWhereTheyOnceDisagreed) {
    const Bytes a = image(8, 2, 1).file(), b = image(16, 3, 2).file();
    const Bytes two = cat({a, b});
    Bytes oddPage;
    appendId(oddPage, "ILBM");
    append(oddPage, image(8, 2, 1).chunks());
    append(oddPage, chunk("ANNO", {'x'}, false));
    Bytes noPadMembers;
    appendId(noPadMembers, "ILBM");
    append(noPadMembers, a);
    append(noPadMembers, chunk("FORM", oddPage, false));
    const struct {
        const char* name;
        Bytes file;
        int pages;  // as both see them; -1 refused
    } cases[] = {
        {"two pages", two, 2},
        {"two pages, then an empty chunk", withTail(two, Bytes(8, 0)), 2},
        {"two pages, then a header whose length runs past the end", withTail(two, {1, 2, 3, 4, 5, 6, 7, 8}), -1},
        {"two pages, then 6 bytes", withTail(two, Bytes(6, 0)), -1},
        {"two pages, then a member header without its type", withTail(two, {'F', 'O', 'R', 'M', 0, 0, 0, 2, 'I', 'L'}),
         -1},
        {"a member past the end", withTail(two, {'F', 'O', 'R', 'M', 0, 0, 0, 40, 'I', 'L', 'B', 'M'}), -1},
        {"other members between pages", cat({a, form("8SVX", {chunk("VHDR", Bytes(20, 0))}), chunk("JUNK", {1}), b}),
         2},
        {"no pages", cat({chunk("JUNK", {1, 2})}), 0},
        {"members of every other form read here, and two pages", [&] {
             Image chunky = image(6, 2, 8);
             DeepImage deep;
             deep.width = 2;
             deep.height = 1;
             deep.elements = {{DEEP_R, 8}, {DEEP_G, 8}, {DEEP_B, 8}};
             deep.pixels = Bytes(6, 7);
             const Bytes frames = anim(animFrames(image(16, 2, 1), {{std::vector<std::uint32_t>(32, 1), 5, 0, 0, {}}}));
             return cat({frames, a, chunky.chunkyFile(), chunky.contiguousFile(), deep.file(),
                         runPixelFile(false, 2, 1, runPixelBody(false, {1, 2})),
                         runPixelFile(true, 2, 1, runPixelBody(true, {1, 2})), b});
         }(), 2},
        {"a CAT length 2 short", [&] {
             Bytes f = two;
             f[7] = static_cast<std::uint8_t>(f[7] - 2);
             return f;
         }(), -1},
        {"missing its final pad byte (read, not edited)", chunk("CAT ", noPadMembers, false), -1},
        {"a LIST between pages, with a PROP and a nested CAT", [&] {
             Bytes inner;
             appendId(inner, "ILBM");
             append(inner, a);
             Bytes list;
             appendId(list, "ILBM");
             Bytes prop;
             appendId(prop, "ILBM");
             append(prop, bmhd(8, 2, 1));
             append(list, chunk("PROP", prop));
             append(list, a);
             append(list, chunk("CAT ", inner));
             return cat({a, chunk("LIST", list), b});
         }(), 4},
        {"a CAT inside a CAT is stepped over", [&] {
             Bytes inner;
             appendId(inner, "ILBM");
             append(inner, a);
             return cat({a, chunk("CAT ", inner), b});
         }(), 2},
    };
    for (const auto& c : cases) EXPECT_EQ(expectAgreement(c.file, c.name), c.pages) << c.name;
}

// The codes of a walk that cannot go on, the same from the page scanner and
// the reader: fewer than 8 bytes left is a header cut short; a length that
// rounds up past the group's end, or to 2^31 or more, is damage.
TEST_F(ReaderEditorAgreement, AWalkThatCannotGoOnGivesTheSameCodeOnBothSides) {
    const Bytes two = cat({image(8, 2, 1).file(), image(16, 3, 2).file()});
    const struct {
        const char* name;
        Bytes tail;
        std::int32_t code;
    } cases[] = {
        {"2 bytes", {0, 0}, FLT_ERR_FILE_READ},
        {"7 bytes", Bytes(7, 0), FLT_ERR_FILE_READ},
        {"a length past the end", {'J', 'U', 'N', 'K', 0, 0, 0, 2}, FLT_ERR_BAD_FORMAT},
        {"an odd length and its pad byte", {'J', 'U', 'N', 'K', 0, 0, 0, 1, 'x', 0}, FLT_SUCCESS},
        {"a length of 2^31 - 1", {'J', 'U', 'N', 'K', 0x7F, 0xFF, 0xFF, 0xFF}, FLT_ERR_BAD_FORMAT},
        {"a length of 2^32 - 1", {'J', 'U', 'N', 'K', 0xFF, 0xFF, 0xFF, 0xFF}, FLT_ERR_BAD_FORMAT},
        {"a FORM too short for its type", {'F', 'O', 'R', 'M', 0, 0, 0, 2, 'I', 'L'}, FLT_ERR_BAD_FORMAT},
    };
    for (const auto& c : cases) {
        const std::string path = writeTemp(withTail(two, c.tail), "walk.iff");
        const std::int32_t handle = krnOpen(path.c_str(), KRN_O_UNTRANSLATED, KRN_PERM_READ);
        ASSERT_NE(handle, -1);
        PageExtent last;
        EXPECT_EQ(scanPages(handle, LAST_PAGE, last), c.code) << c.name;
        const ReaderView view = readerSees(handle, 1);
        EXPECT_EQ(view.result, c.code) << c.name;
        if (c.code == FLT_SUCCESS) {
            EXPECT_EQ(last.count, 2) << c.name;
            EXPECT_EQ(view.pageCount, 2) << c.name;
        }
        krnClose(handle);
    }
}

TEST_F(ReaderEditorAgreement, FuzzSeedsRegressionsAndRealFiles) {
    std::size_t seen = 0;
    for (const char* dir : {ILBM_FUZZ_SEEDS_DIR "/info_load", ILBM_FUZZ_REGRESSIONS_DIR "/fuzz_info_load",
                            ILBM_CORPUS_DIR, ILBM_CORPUS_DIR "/wild"}) {
        for (const auto& path : filesUnder(dir)) {
            if (std::filesystem::file_size(path) > (4u << 20)) continue;
            checkAllForms(readFile(path.string()), path.string());
            ++seen;
        }
    }
    EXPECT_GT(seen, 50u) << "the fuzz seeds and regressions are written by the build";
}

}  // namespace
