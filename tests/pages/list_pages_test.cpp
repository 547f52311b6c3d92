// LIST groups: their FORMs are pages, each with the BMHD, CMAP and CAMG of
// the PROP ILBM groups before it in its LIST and the LISTs around it. A
// top-level LIST and LISTs inside a CAT alike; the reader and the page
// scanner count the same pages, and a CAT holding a LIST is never edited.
#include <gtest/gtest.h>

#include "core/result_codes.h"
#include "host/entry_points.h"
#include "host/kernel_services.h"
#include "pages/page_scanner.h"
#include "tests/support/save_checks.h"

using namespace ilbm;
using namespace ilbmtest;

namespace {

class ListPages : public KernelResources {};

Bytes prop(const std::vector<Bytes>& chunks) { return group("PROP", "ILBM", chunks); }

// A page with only its rows (and what else is given): 8 x 2, 1 plane, plain.
Bytes bare(const std::vector<Bytes>& before = {}) {
    std::vector<Bytes> chunks = before;
    chunks.push_back(chunk("BODY", Bytes(8, 0)));
    return form("ILBM", chunks);
}

Rgb colourOf0(const std::string& path, std::uint32_t page) {
    const LoadResult load = loadFile(path, page);
    EXPECT_EQ(load.result, FLT_SUCCESS) << "page " << page;
    if (load.palette.empty()) return {0, 0, 0};
    return {load.palette[0].red, load.palette[0].green, load.palette[0].blue};
}

bool same(const Rgb& a, const Rgb& b) { return a.r == b.r && a.g == b.g && a.b == b.b; }

}  // namespace

TEST_F(ListPages, EachPageTakesThePropsBeforeIt) {
    const Rgb red{255, 0, 0}, blue{0, 0, 255}, grey{80, 80, 80}, inner{1, 2, 3};
    const Bytes list = group(
        "LIST", "ILBM",
        {prop({bmhd(8, 2, 1), cmap({red, red})}), bare(), bare({cmap({blue, blue})}),
         prop({cmap({grey, grey})}), bare(), group("LIST", "ILBM", {prop({cmap({inner, inner})}), bare()}),
         bare()});
    const std::string path = writeTemp(list, "list.iff");
    const InfoResult info = infoFor(path, 1);
    ASSERT_EQ(info.result, FLT_SUCCESS);
    EXPECT_EQ(info.info.pageCount, 5);
    EXPECT_EQ(info.info.width, 8);
    EXPECT_EQ(info.info.height, 2);
    const struct {
        std::uint32_t page;
        Rgb colour0;
        const char* why;
    } cases[] = {
        {1, red, "the PROP's CMAP"},
        {2, blue, "the page's own CMAP wins"},
        {3, grey, "a later PROP's CMAP replaces the first"},
        {4, inner, "a nested LIST's PROP"},
        {5, grey, "the nested LIST's PROP ends with it"},
    };
    for (const auto& c : cases) EXPECT_TRUE(same(colourOf0(path, c.page), c.colour0)) << c.why;
}

TEST_F(ListPages, BmhdAndCamgFromAProp) {
    const struct {
        const char* name;
        Bytes file;
        std::int32_t width, bitsPerPixel;
    } cases[] = {
        {"the PROP's CAMG makes the page HAM",
         group("LIST", "ILBM", {prop({bmhd(4, 1, 6), cmap(std::vector<Rgb>(16, {9, 9, 9})), camg(0x800)}),
                                form("ILBM", {chunk("BODY", Bytes(12, 0))})}),
         4, 24},
        {"the page's own BMHD replaces the PROP's",
         group("LIST", "ILBM", {prop({bmhd(4, 1, 6)}), form("ILBM", {bmhd(16, 1, 2), chunk("BODY", Bytes(4, 0))})}), 16,
         2},
    };
    for (const auto& c : cases) {
        const std::string path = writeTemp(c.file);
        const InfoResult info = infoFor(path);
        ASSERT_EQ(info.result, FLT_SUCCESS) << c.name;
        EXPECT_EQ(info.info.width, c.width) << c.name;
        EXPECT_EQ(info.info.bitsPerPixel, c.bitsPerPixel) << c.name;
        EXPECT_EQ(loadFile(path).result, FLT_SUCCESS) << c.name;
    }
    // A PROP is a LIST's: in a CAT it gives nothing, and a page without a
    // BMHD stays unread.
    const Bytes stray = cat({prop({bmhd(8, 2, 1)}), bare()});
    EXPECT_EQ(infoFor(writeTemp(stray)).result, FLT_ERR_FILE_READ);
}

TEST_F(ListPages, AListInsideACatCountsItsPagesInOrderOnBothSides) {
    const Bytes a = image(8, 1, 1).file(), d = image(24, 1, 1).file();
    const Bytes inList = group("LIST", "ILBM", {prop({bmhd(16, 1, 1)}), bare(), bare()});
    const Bytes file = cat({a, inList, d});
    const std::string path = writeTemp(file, "cat-list.iff");
    const std::int32_t widths[] = {8, 16, 16, 24};
    // Where each page's FORM starts: after the CAT header, a, the LIST's
    // header and type, its PROP.
    const std::int32_t propBytes = static_cast<std::int32_t>(prop({bmhd(16, 1, 1)}).size());
    const std::int32_t starts[] = {12, static_cast<std::int32_t>(12 + a.size() + 12 + propBytes),
                                   static_cast<std::int32_t>(12 + a.size() + 12 + propBytes + bare().size()),
                                   static_cast<std::int32_t>(12 + a.size() + inList.size())};
    const std::int32_t handle = krnOpen(path.c_str(), KRN_O_UNTRANSLATED, KRN_PERM_READ);
    for (std::uint32_t page = 1; page <= 4; ++page) {
        const InfoResult info = infoFor(path, page);
        ASSERT_EQ(info.result, FLT_SUCCESS) << page;
        EXPECT_EQ(info.info.pageCount, 4);
        EXPECT_EQ(info.info.width, widths[page - 1]) << page;
        PageExtent extent;
        ASSERT_EQ(scanPages(handle, static_cast<std::int32_t>(page), extent), FLT_SUCCESS);
        EXPECT_EQ(extent.count, static_cast<std::int32_t>(page));
        EXPECT_EQ(extent.start, starts[page - 1]) << page;
        EXPECT_EQ(extent.inList, page == 2 || page == 3) << page;
    }
    krnClose(handle);
}

TEST_F(ListPages, ACatHoldingAListIsNeitherAddedToNorCutDown) {
    const Bytes file = cat({image(8, 1, 1).file(), group("LIST", "ILBM", {prop({bmhd(8, 1, 1)}), bare(), bare()})});
    const std::string path = writeTemp(file, "edit-list.iff");
    EXPECT_EQ(saveImage(path, testImage(8, 1, 1, 3), multiPage()), FLT_ERR_UNSUPPORTED);
    EXPECT_EQ(readFile(path), file);
    for (std::int32_t page : {1, 2, 3}) {
        DeletePageRequest request{path.c_str(), page};
        // Read, but not edited: no page number is bad here.
        EXPECT_EQ(fltDeletePage(&request), FLT_ERR_UNSUPPORTED) << page;
        EXPECT_EQ(readFile(path), file) << page;
    }
}
