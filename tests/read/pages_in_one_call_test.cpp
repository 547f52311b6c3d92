// Multi-page files loaded and described in one call (fltLoadEx and
// fltInfoEx with nextPage) give every page exactly as a call of its own
// does: a CAT's pages read on from the page before, past members that are
// no pages and CATs inside the CAT; the pages of a LIST, whose PROPs are
// gathered afresh; the pages after such a LIST; every kind of page.
#include <gtest/gtest.h>

#include <cstring>

#include "core/result_codes.h"
#include "tests/support/host_calls.h"
#include "tests/support/test_host.h"

using namespace ilbm;

namespace ilbmtest {
namespace {

class PagesInOneCall : public KernelResources {};

std::vector<Rgb> colours(std::size_t count, std::uint32_t seed) {
    std::vector<Rgb> out;
    for (std::size_t i = 0; i < count; ++i)
        out.push_back({static_cast<std::uint8_t>(seed * 37 + i * 11), static_cast<std::uint8_t>(i * 53 + seed),
                       static_cast<std::uint8_t>(255 - i * 7)});
    return out;
}

Image page(std::uint32_t width, std::uint32_t height, std::uint32_t planes, std::uint32_t seed) {
    Image i = image(width, height, planes);
    i.pixels = randomPixels(static_cast<std::size_t>(width) * height, static_cast<std::int32_t>(planes), seed);
    if (planes <= 8) i.colors = colours(std::size_t{1} << std::min(planes, 8u), seed);
    return i;
}

// One page of each kind the reader tells apart.
std::vector<Bytes> everyKind() {
    std::vector<Bytes> pages;
    Image grey = page(8, 2, 1, 1);
    grey.colors.reset();
    pages.push_back(grey.file());
    Image packed = page(24, 3, 3, 2);
    packed.compression = 1;
    pages.push_back(packed.file());
    Image ham = page(20, 4, 6, 3);
    ham.colors = colours(16, 3);
    ham.mode = 0x800;
    pages.push_back(ham.file());
    Image ehb = page(16, 2, 6, 4);
    ehb.colors = colours(32, 4);
    ehb.mode = 0x80;
    pages.push_back(ehb.file());
    pages.push_back(page(12, 3, 24, 5).file());
    Image transparent = page(10, 2, 4, 6);
    transparent.masking = 2;
    transparent.extra = {chunk("ANNO", Bytes{'h', 'i'})};
    pages.push_back(transparent.file());
    Image masked = page(18, 3, 2, 7);
    masked.masking = 1;
    pages.push_back(masked.file());
    return pages;
}

// fltInfoEx of every page in one call: each page's FileInfo and details.
struct Described {
    std::int32_t result = 0;
    std::vector<FileInfo> infos;
    std::vector<FltPageDetails> details;
};

struct DescribeCapture {
    FileInfo info{};
    FltPageDetails details{};
    Described* out;
};

std::int32_t HOST_CALL keepDescribed(void* host, std::uint32_t, LoadRequest*) {
    auto& capture = *static_cast<DescribeCapture*>(host);
    capture.out->infos.push_back(capture.info);
    capture.out->details.push_back(capture.details);
    return 1;
}

Described describe(const std::string& path, std::uint32_t page, bool allPages) {
    Described out;
    DescribeCapture capture{{}, {}, &out};
    FltLoadExtras extras{};
    extras.host = &capture;
    extras.details = &capture.details;
    extras.nextPage = allPages ? keepDescribed : nullptr;
    const FltExtension extension{sizeof(FltExtension), FLT_EXTENSION_VERSION, nullptr, &extras, nullptr, nullptr};
    const std::int32_t file = krnOpen(path.c_str(), KRN_O_UNTRANSLATED, KRN_PERM_READ);
    InfoRequest request{};
    request.file = file;
    request.info = &capture.info;
    request.page = page;
    out.result = fltInfoEx(&request, &extension);
    krnClose(file);
    out.infos.push_back(capture.info);
    out.details.push_back(capture.details);
    return out;
}

// The compression name is a string: what follows its terminator in the
// host's record is whatever was there.
bool sameInfo(const FileInfo& a, const FileInfo& b) {
    return a.formatId == b.formatId && a.width == b.width && a.height == b.height && a.bitsPerPixel == b.bitsPerPixel &&
           a.imageSize == b.imageSize && std::strncmp(a.compressionName, b.compressionName, 20) == 0 &&
           a.orientation == b.orientation && a.colorOrder == b.colorOrder && a.pageNumber == b.pageNumber &&
           a.pageCount == b.pageCount;
}
bool sameDetails(const FltPageDetails& a, const FltPageDetails& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST_F(PagesInOneCall, EveryPageIsThePageOfACallOfItsOwn) {
    const std::vector<Bytes> kinds = everyKind();
    const Bytes sound = form("8SVX", {chunk("VHDR", Bytes(20, 0))});
    const Bytes inner = cat({page(8, 1, 1, 9).file()});  // a CAT inside a CAT holds no page
    const Bytes list = group("LIST", "ILBM", {group("PROP", "ILBM", {cmap(colours(4, 10))}),
                                              form("ILBM", {bmhd(8, 2, 2), chunk("BODY", Bytes(8, 0x5A))}),
                                              page(16, 2, 2, 11).file()});
    struct Case {
        const char* what;
        Bytes file;
    };
    std::vector<Bytes> mixed = {kinds[0], sound, kinds[1], inner, kinds[2]};
    mixed.insert(mixed.end(), kinds.begin() + 3, kinds.end());
    const Case cases[] = {
        {"a CAT of every kind of page between other members", cat(mixed)},
        {"a CAT with a LIST among its pages", cat({kinds[0], list, kinds[4], kinds[5], list, kinds[2]})},
        {"a LIST", group("LIST", "ILBM", {group("PROP", "ILBM", {cmap(colours(8, 12))}), kinds[1], kinds[3],
                                          list, kinds[6]})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = writeTemp(c.file, "pages.iff");
        const InfoResult first = infoFor(path, 1);
        ASSERT_EQ(first.result, FLT_SUCCESS);
        const auto count = static_cast<std::uint32_t>(first.info.pageCount);
        ASSERT_GE(count, 5u);
        for (const std::uint32_t from : {1u, 2u}) {
            const PagesResult together = loadPagesInOneCall(path, from, count);
            ASSERT_EQ(together.result, FLT_SUCCESS);
            ASSERT_EQ(together.pages.size(), count - from + 1);
            for (std::uint32_t k = from; k <= count; ++k)
                EXPECT_TRUE(sameBands(together.pages[k - from], loadFile(path, k))) << "from " << from << ", page " << k;
        }
        const Described all = describe(path, 1, true);
        ASSERT_EQ(all.result, FLT_SUCCESS);
        ASSERT_EQ(all.infos.size(), count);
        for (std::uint32_t k = 1; k <= count; ++k) {
            const Described alone = describe(path, k, false);
            EXPECT_TRUE(sameInfo(all.infos[k - 1], alone.infos[0])) << "page " << k;
            EXPECT_TRUE(sameDetails(all.details[k - 1], alone.details[0])) << "page " << k;
        }
    }
}

}  // namespace
}  // namespace ilbmtest
