// fltInfo: container checks, page selection and what is reported per page.
#include <cstring>

#include "core/dispatch.h"
#include "core/filter_context.h"
#include "core/messages.h"
#include "core/result_codes.h"
#include "tests/support/host_calls.h"

using namespace ilbm;
using namespace ilbmtest;

namespace {

class Info : public KernelResources {};

Bytes simpleImage(std::uint32_t width = 16, std::uint32_t height = 2, std::uint32_t planes = 4) {
    Image img = image(width, height, planes);
    img.colors = std::vector<Rgb>(16, Rgb{10, 20, 30});
    return img.file();
}

// An image member whose width tells the pages apart.
Bytes page(std::uint32_t width) { return simpleImage(width, 1, 1); }

Bytes otherForm() { return form("8SVX", {chunk("VHDR", Bytes(20, 0))}); }

bool untouched(const FileInfo& info) {
    Bytes expected(sizeof info, 0xA5);
    return std::memcmp(&info, expected.data(), sizeof info) == 0;
}

}  // namespace

TEST_F(Info, ContainerChecks) {
    const Bytes good = simpleImage();
    Bytes extraByte = good;
    extraByte.push_back(0);
    // FORM of odd length: accepted with its final pad byte and without it
    // (the byte carries nothing); one byte fewer still is cut short.
    Bytes oddInner;
    appendId(oddInner, "ILBM");
    append(oddInner, bmhd(16, 1, 1));
    append(oddInner, chunk("BODY", Bytes(2, 0)));
    append(oddInner, chunkWithLength("ANNO", 1, {'x'}));
    const Bytes oddNoPad = chunk("FORM", oddInner, false);
    const Bytes oddPadded = chunk("FORM", oddInner, true);
    const Bytes oddCutShort(oddNoPad.begin(), oddNoPad.end() - 1);
    Bytes evenNoLastByte = good;
    evenNoLastByte.pop_back();
    Bytes list = good;
    std::memcpy(list.data(), "LIST", 4);
    Bytes notIlbm = good;
    std::memcpy(notIlbm.data() + 8, "8SVX", 4);
    Bytes otherId = good;
    std::memcpy(otherId.data(), "RIFF", 4);
    const Bytes shortFile = {'F', 'O', 'R', 'M', 0, 0, 0, 2, 'I', 'L'};

    const struct {
        const char* name;
        Bytes file;
        std::int32_t expected;
    } cases[] = {
        {"sound file", good, FLT_SUCCESS},
        {"one byte after the last chunk", extraByte, FLT_ERR_BAD_FORMAT},
        {"odd length without pad byte", oddNoPad, FLT_SUCCESS},
        {"odd length, its last byte missing too", oddCutShort, FLT_ERR_BAD_FORMAT},
        {"even length, its last byte missing", evenNoLastByte, FLT_ERR_BAD_FORMAT},
        {"odd length with pad byte", oddPadded, FLT_SUCCESS},
        {"LIST holding no FORM", list, FLT_ERR_NO_SUCH_PAGE},
        {"FORM of another type", notIlbm, FLT_ERR_BAD_FORMAT},
        {"unknown id", otherId, FLT_ERR_BAD_FORMAT},
        {"fewer than 12 bytes", shortFile, FLT_ERR_FILE_READ},
        {"empty file", {}, FLT_ERR_FILE_READ},
    };
    for (const auto& c : cases) {
        const InfoResult r = infoFor(writeTemp(c.file));
        EXPECT_EQ(r.result, c.expected) << c.name;
        if (r.result != FLT_SUCCESS) {
            EXPECT_TRUE(untouched(r.info)) << c.name;
        }
    }
}

TEST_F(Info, ReportsEveryFieldOfAPlainImage) {
    Image img = image(100, 50, 4);
    img.colors = std::vector<Rgb>(16, Rgb{1, 2, 3});
    const InfoResult r = infoFor(writeTemp(img.file()));
    ASSERT_EQ(r.result, FLT_SUCCESS);
    EXPECT_EQ(r.info.formatId, FMT_ILBM);
    EXPECT_EQ(r.info.width, 100);
    EXPECT_EQ(r.info.height, 50);
    EXPECT_EQ(r.info.bitsPerPixel, 4);
    EXPECT_EQ(r.info.imageSize, 52u * 50u);
    EXPECT_STREQ(r.info.compressionName, "No Compression");
    EXPECT_EQ(r.info.colorOrder, COLOR_ORDER_RGB);
    EXPECT_EQ(r.info.orientation, 0);
    EXPECT_EQ(r.info.pageNumber, 1u);
    EXPECT_EQ(r.info.pageCount, 1);
    // Bytes of the record the module does not fill stay as they were.
    EXPECT_EQ(r.info.reserved0[0], 0xA5);
    EXPECT_EQ(r.info.reserved1[0], 0xA5);
}

TEST_F(Info, PlaneCountsColourOrdersAndNames) {
    const struct {
        std::uint32_t planes;
        bool cmap;
        bool ham;
        std::uint8_t compression;
        std::int32_t result, bitsPerPixel, colorOrder;
        const char* name;
    } cases[] = {
        {6, true, true, 1, FLT_SUCCESS, 24, COLOR_ORDER_RGB, "Run Length + HAM6 "},
        {6, false, true, 1, FLT_SUCCESS, 24, COLOR_ORDER_GRAY, "Run Length + HAM6 "},
        {8, true, true, 0, FLT_SUCCESS, 24, COLOR_ORDER_RGB, "HAM8 "},
        {6, true, true, 0, FLT_SUCCESS, 24, COLOR_ORDER_RGB, "HAM6 "},
        {8, true, true, 1, FLT_SUCCESS, 24, COLOR_ORDER_RGB, "Run Length + HAM8 "},
        {7, true, true, 1, FLT_SUCCESS, 24, COLOR_ORDER_RGB, "Run Length"},
        {24, false, false, 0, FLT_SUCCESS, 24, COLOR_ORDER_BGR, "No Compression"},
        {24, false, true, 0, FLT_ERR_BAD_FORMAT, 0, 0, ""},
        {24, true, false, 0, FLT_ERR_UNSUPPORTED, 0, 0, ""},
        {16, false, false, 1, FLT_ERR_UNSUPPORTED, 0, 0, ""},
        {5, false, false, 1, FLT_SUCCESS, 5, COLOR_ORDER_GRAY, "Run Length"},
        {12, false, false, 7, FLT_SUCCESS, 12, COLOR_ORDER_RGB, "Run Length"},
        {0, false, false, 0, FLT_SUCCESS, 0, COLOR_ORDER_GRAY, "No Compression"},
        {0, false, true, 1, FLT_ERR_BAD_FORMAT, 0, 0, ""},
        {0, true, true, 0, FLT_ERR_BAD_FORMAT, 0, 0, ""},
        {255, false, false, 0, FLT_SUCCESS, 255, COLOR_ORDER_RGB, "No Compression"},
    };
    for (const auto& c : cases) {
        Image img = image(16, 1, c.planes);
        img.compression = c.compression;
        if (c.cmap) img.colors = std::vector<Rgb>(4, Rgb{1, 2, 3});
        if (c.ham) img.mode = 0x800;
        const InfoResult r = infoFor(writeTemp(img.file()));
        ASSERT_EQ(r.result, c.result) << c.planes << " planes";
        if (r.result != FLT_SUCCESS) continue;
        EXPECT_EQ(r.info.bitsPerPixel, c.bitsPerPixel) << c.planes << " planes";
        EXPECT_EQ(r.info.colorOrder, c.colorOrder) << c.planes << " planes";
        EXPECT_STREQ(r.info.compressionName, c.name) << c.planes << " planes";
    }
}

TEST_F(Info, HamImageSizeCountsThreeBytesPerPixel) {
    Image img = image(320, 200, 8);
    img.compression = 1;
    img.colors = std::vector<Rgb>(64, Rgb{1, 2, 3});
    img.mode = 0x800;
    const InfoResult r = infoFor(writeTemp(img.file()));
    ASSERT_EQ(r.result, FLT_SUCCESS);
    EXPECT_EQ(r.info.bitsPerPixel, 24);
    EXPECT_EQ(r.info.imageSize, 960u * 200u);
    EXPECT_STREQ(r.info.compressionName, "Run Length + HAM8 ");
}

TEST_F(Info, SizesOfFourGibibytesOrMoreReportTheLargestValue) {
    // Only headers are read, so an empty BODY is enough to describe it.
    const Bytes big = form("ILBM", {bmhd(64000, 64000, 255), chunk("BODY", {})});
    const InfoResult r = infoFor(writeTemp(big));
    ASSERT_EQ(r.result, FLT_SUCCESS);
    EXPECT_EQ(r.info.imageSize, 0xFFFFFFFFu);
    // Just below 4 GiB the exact size comes through.
    const Bytes below = form("ILBM", {bmhd(64000, 8000, 64), chunk("BODY", {})});
    const InfoResult b = infoFor(writeTemp(below));
    ASSERT_EQ(b.result, FLT_SUCCESS);
    EXPECT_EQ(b.info.imageSize, 64000u * 64u / 8u * 8000u);
}

TEST_F(Info, ChunkRules) {
    Bytes lower;
    {
        Bytes inner;
        appendId(inner, "ILBM");
        append(inner, bmhd(16, 1, 2));
        append(inner, chunk("cmap", Bytes(12, 7)));
        Bytes mode;
        appendBe32(mode, 0x800);
        append(inner, chunk("camg", mode));
        append(inner, chunk("body", Bytes(8, 0)));
        lower = chunk("FORM", inner);
    }
    const Bytes mixedCaseBody = form("ILBM", {bmhd(16, 1, 1), chunk("Body", Bytes(2, 0))});
    const Bytes lowerBmhd = form("ILBM", {chunk("bmhd", bmhdData(16, 1, 1)), chunk("BODY", Bytes(2, 0))});
    const Bytes cmapBeforeBmhd = form("ILBM", {cmap({{1, 2, 3}, {4, 5, 6}}), bmhd(16, 1, 1), chunk("BODY", Bytes(2, 0))});
    const Bytes cmapAfterBody = form("ILBM", {bmhd(16, 1, 1), chunk("BODY", Bytes(2, 0)), cmap({{1, 2, 3}, {4, 5, 6}})});
    const Bytes noBmhd = form("ILBM", {chunk("BODY", Bytes(2, 0))});
    const Bytes noBody = form("ILBM", {bmhd(16, 1, 1), cmap({{1, 2, 3}})});
    const Bytes widest = form("ILBM", {bmhd(64000, 1, 1), chunk("BODY", {})});
    const Bytes tooWide = form("ILBM", {bmhd(64001, 1, 1), chunk("BODY", {})});
    const Bytes tooHigh = form("ILBM", {bmhd(1, 64001, 1)});  // refused before the missing BODY matters

    const struct {
        const char* name;
        Bytes file;
        std::int32_t result, colorOrder, bitsPerPixel;
    } cases[] = {
        {"lower-case cmap, camg and body", lower, FLT_SUCCESS, COLOR_ORDER_RGB, 24},
        {"mixed-case Body is not a BODY", mixedCaseBody, FLT_ERR_BAD_FORMAT, 0, 0},
        {"lower-case bmhd is not a BMHD", lowerBmhd, FLT_ERR_FILE_READ, 0, 0},
        {"CMAP before BMHD is not seen", cmapBeforeBmhd, FLT_SUCCESS, COLOR_ORDER_GRAY, 1},
        {"CMAP after BODY is not seen", cmapAfterBody, FLT_SUCCESS, COLOR_ORDER_GRAY, 1},
        {"no BMHD", noBmhd, FLT_ERR_FILE_READ, 0, 0},
        {"no BODY", noBody, FLT_ERR_BAD_FORMAT, 0, 0},
        {"width 64000", widest, FLT_SUCCESS, COLOR_ORDER_GRAY, 1},
        {"width 64001", tooWide, FLT_ERR_IMAGE_TOO_LARGE, 0, 0},
        {"height 64001", tooHigh, FLT_ERR_IMAGE_TOO_LARGE, 0, 0},
    };
    for (const auto& c : cases) {
        const InfoResult r = infoFor(writeTemp(c.file));
        ASSERT_EQ(r.result, c.result) << c.name;
        if (r.result != FLT_SUCCESS) continue;
        EXPECT_EQ(r.info.colorOrder, c.colorOrder) << c.name;
        EXPECT_EQ(r.info.bitsPerPixel, c.bitsPerPixel) << c.name;
    }
}

TEST_F(Info, LengthsOfTwoGibibytesOrMoreAreRefusedNotFollowedBackwards) {
    // Each of these would seek backwards, over and over, if taken as signed.
    Bytes inBmhdSearch = form("ILBM", {chunkWithLength("ANNO", 0xFFFFFFF0u, {}), bmhd(16, 1, 1), chunk("BODY", Bytes(2, 0))});
    Bytes inChunkLoop = form("ILBM", {bmhd(16, 1, 1), chunkWithLength("ANNO", 0x80000000u, {}), chunk("BODY", Bytes(2, 0))});
    Bytes member;
    appendId(member, "FORM");
    appendBe32(member, 0xFFFFFFF4u);
    appendId(member, "ILBM");
    const Bytes inMemberWalk = cat({page(16), member});
    // 0x7FFFFFFF is odd: rounded up to even it reaches 2^31.
    Bytes oddLargest = form("ILBM", {bmhd(16, 1, 1), chunkWithLength("ANNO", 0x7FFFFFFFu, {}), chunk("BODY", Bytes(2, 0))});
    Bytes oddMember;
    appendId(oddMember, "FORM");
    appendBe32(oddMember, 0x7FFFFFFFu);
    appendId(oddMember, "ILBM");
    const Bytes inMemberWalkOdd = cat({page(16), oddMember});
    for (const Bytes& file : {inBmhdSearch, inChunkLoop, inMemberWalk, oddLargest, inMemberWalkOdd}) {
        EXPECT_EQ(infoFor(writeTemp(file)).result, FLT_ERR_BAD_FORMAT);
    }
}

TEST_F(Info, PageSelection) {
    const Bytes twoPagesAndAnother = cat({page(16), otherForm(), page(32)});
    const struct {
        const char* name;
        Bytes file;
        std::uint32_t asked;
        std::int32_t result;
        std::uint32_t pageNumber;
        std::int32_t pageCount, width;
    } cases[] = {
        {"single image, page 3", simpleImage(), 3, FLT_SUCCESS, 1, 1, 16},
        {"page 0 is page 1", twoPagesAndAnother, 0, FLT_SUCCESS, 1, 2, 16},
        {"page 1", twoPagesAndAnother, 1, FLT_SUCCESS, 1, 2, 16},
        {"page 2 is the third member", twoPagesAndAnother, 2, FLT_SUCCESS, 2, 2, 32},
        {"beyond the last page", twoPagesAndAnother, 5, FLT_SUCCESS, 2, 2, 32},
        {"0xFFFFFFFF", twoPagesAndAnother, 0xFFFFFFFFu, FLT_SUCCESS, 2, 2, 32},
        {"no ILBM member", cat({otherForm(), otherForm()}), 1, FLT_ERR_NO_SUCH_PAGE, 0, 0, 0},
        {"header only", cat({}), 1, FLT_ERR_NO_SUCH_PAGE, 0, 0, 0},
    };
    for (const auto& c : cases) {
        const InfoResult r = infoFor(writeTemp(c.file), c.asked);
        ASSERT_EQ(r.result, c.result) << c.name;
        if (r.result != FLT_SUCCESS) continue;
        EXPECT_EQ(r.info.pageNumber, c.pageNumber) << c.name;
        EXPECT_EQ(r.info.pageCount, c.pageCount) << c.name;
        EXPECT_EQ(r.info.width, c.width) << c.name;
        EXPECT_EQ(r.info.formatId, c.pageCount > 0 && c.file[0] == 'C' ? FMT_ILBM_CAT : FMT_ILBM) << c.name;
    }
}

TEST_F(Info, StrayBytesAfterTheLastMember) {
    // The CAT length covers the stray bytes, so the size check passes.
    const auto withStray = [](std::size_t stray) {
        Bytes inner;
        appendId(inner, "ILBM");
        append(inner, page(16));
        inner.insert(inner.end(), stray, 0xEE);
        return chunk("CAT ", inner);
    };
    // Six bytes are a member header cut short; eight bytes of 0xEE a header
    // whose length runs past the group.
    EXPECT_EQ(infoFor(writeTemp(withStray(6))).result, FLT_ERR_FILE_READ);
    EXPECT_EQ(infoFor(writeTemp(withStray(8))).result, FLT_ERR_BAD_FORMAT);
}

TEST_F(Info, NoMemoryForTheStateLeavesTheRecordAlone) {
    const std::string path = writeTemp(simpleImage());
    kctlFailNth(KCTL_ALLOC, 1);
    const InfoResult r = infoFor(path);
    EXPECT_EQ(r.result, FLT_ERR_NO_MEMORY);
    EXPECT_TRUE(untouched(r.info));
}

TEST_F(Info, SeekAfterTheContainerHeaderFailing) {
    const std::string path = writeTemp(simpleImage());
    // fltInfo's rewind, the header's rewind, the size check, then offset 12.
    kctlFailNth(KCTL_SEEK, 4);
    EXPECT_EQ(infoFor(path).result, FLT_ERR_FILE_SEEK);
}

TEST_F(Info, ReadFailuresAtEachCallAreReportedAndLeakNothing) {
    const std::string path = writeTemp(cat({page(16), otherForm(), page(32)}));
    kctlReset();
    ASSERT_EQ(infoFor(path, 2).result, FLT_SUCCESS);
    const std::int32_t reads = kctlCalls(KCTL_READ);
    const std::int32_t seeks = kctlCalls(KCTL_SEEK);
    for (std::int32_t k = 1; k <= reads; ++k) {
        kctlReset();
        kctlFailNth(KCTL_READ, k);
        const InfoResult r = infoFor(path, 2);
        EXPECT_NE(r.result, FLT_SUCCESS) << "read " << k;
        EXPECT_TRUE(untouched(r.info)) << "read " << k;
    }
    for (std::int32_t k = 1; k <= seeks; ++k) {
        kctlReset();
        kctlFailNth(KCTL_SEEK, k);
        const InfoResult r = infoFor(path, 2);
        // The first seek's result is not consulted; any later failure must not pass as success
        // with a wrong description.
        if (r.result == FLT_SUCCESS) {
            EXPECT_EQ(r.info.width, 32) << "seek " << k;
            EXPECT_EQ(r.info.pageCount, 2) << "seek " << k;
        }
    }
}

TEST(Dispatch, DefaultHandlerAnswersOnlyTheHooks) {
    FilterContext context{};
    EXPECT_EQ(readDispatch(FLTMSG_BEGIN_READ, 0, &context), FLT_SUCCESS);
    EXPECT_EQ(readDispatch(FLTMSG_END_READ, 0, &context), FLT_SUCCESS);
    EXPECT_EQ(readDispatch(FLTMSG_WRITE_HEADER, 0, &context), FLT_ERR_UNSUPPORTED);
    EXPECT_EQ(readDispatch(99, 0, &context), FLT_ERR_UNSUPPORTED);
    std::int32_t size = 0;
    EXPECT_EQ(readDispatch(FLTMSG_READ_STATE_SIZE, 0, &size), FLT_SUCCESS);
    EXPECT_GT(size, 20);
    EXPECT_EQ(writeDispatch(FLTMSG_READ_STATE_SIZE, 0, &size), FLT_ERR_UNSUPPORTED);
}

TEST(Exports, DllMainReportsSuccessForEveryReason) {
    for (std::uint32_t reason = 0; reason < 4; ++reason) EXPECT_EQ(DllMain(nullptr, reason, nullptr), 1);
}
