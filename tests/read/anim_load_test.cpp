// FORM ANIM through fltInfo and fltLoad: each frame is a page, and page k
// loads as the picture frame k shows: the same rows as a FORM ILBM holding
// that picture with the colour map then in effect. The frames are stated
// as pictures; the test builder codes them with each delta method.
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "core/result_codes.h"
#include "host/host_records.h"
#include "tests/support/anim_builder.h"
#include "tests/support/host_calls.h"
#include "tests/support/save_checks.h"

using namespace ilbm;
using namespace ilbmtest;

namespace {

class AnimLoad : public KernelResources {};

std::vector<Rgb> colours(std::size_t n, std::uint32_t seed) {
    std::vector<Rgb> out;
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint32_t v = static_cast<std::uint32_t>(i + 1) * 2654435761u ^ seed;
        out.push_back({static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 8)});
    }
    return out;
}

// A picture of `planes` planes: value (x * a + y * b + c) masked, so each
// frame differs from the last in places and not in others.
std::vector<std::uint32_t> picture(const Image& first, std::uint32_t a, std::uint32_t b, std::uint32_t c) {
    std::vector<std::uint32_t> p(first.pixels.size());
    const std::uint32_t mask = (1u << first.planes) - 1;
    for (std::uint32_t y = 0; y < first.height; ++y)
        for (std::uint32_t x = 0; x < first.width; ++x)
            p[y * first.width + x] = ((x / 3) * a + y * b + c + (x % 7 == 0 ? c : 0)) & mask;
    return p;
}

// Page `page` of the animation against a single image of `pixels` with
// `map` (and the first frame's mode): the description and every row.
void expectFrame(const std::string& anim, std::uint32_t page, std::uint32_t pages, const Image& first,
                 const std::vector<std::uint32_t>& pixels, const std::vector<Rgb>& map) {
    SCOPED_TRACE("page " + std::to_string(page));
    Image single = first;
    single.pixels = pixels;
    if (first.colors || !map.empty()) single.colors = map;
    const std::string alone = writeTemp(single.file(), "single.iff");
    const InfoResult info = infoFor(anim, page);
    ASSERT_EQ(info.result, FLT_SUCCESS);
    EXPECT_EQ(info.info.formatId, FMT_ILBM_CAT);
    EXPECT_EQ(info.info.pageCount, static_cast<std::int32_t>(pages));
    EXPECT_EQ(info.info.pageNumber, page);
    const InfoResult expectedInfo = infoFor(alone);
    EXPECT_EQ(info.info.width, expectedInfo.info.width);
    EXPECT_EQ(info.info.bitsPerPixel, expectedInfo.info.bitsPerPixel);
    EXPECT_EQ(info.info.colorOrder, expectedInfo.info.colorOrder);
    const LoadResult got = loadFile(anim, page);
    const LoadResult want = loadFile(alone);
    ASSERT_EQ(got.result, FLT_SUCCESS);
    ASSERT_EQ(want.result, FLT_SUCCESS);
    ASSERT_EQ(got.bands.size(), want.bands.size());
    for (std::size_t y = 0; y < got.bands.size(); ++y) EXPECT_EQ(got.row(y), want.row(y)) << "row " << y;
    ASSERT_EQ(got.palette.size(), want.palette.size());
    for (std::size_t i = 0; i < got.palette.size(); ++i) {
        EXPECT_EQ(got.palette[i].red, want.palette[i].red) << "colour " << i;
        EXPECT_EQ(got.palette[i].green, want.palette[i].green) << "colour " << i;
        EXPECT_EQ(got.palette[i].blue, want.palette[i].blue) << "colour " << i;
    }
}

struct Sequence {
    std::string name;
    Image first;
    std::vector<AnimStep> steps;
};

// The colour map of each frame: the first's, replaced by a frame's own.
std::vector<std::vector<Rgb>> mapsOf(const Sequence& s) {
    std::vector<std::vector<Rgb>> maps{s.first.colors.value_or(std::vector<Rgb>{})};
    for (const AnimStep& step : s.steps) maps.push_back(step.colors ? *step.colors : maps.back());
    return maps;
}

std::vector<Sequence> sequences() {
    std::vector<Sequence> out;
    // 40 x 5, 3 planes, packed: every method and option, a frame's own
    // colour map, a whole-BODY frame, interleave 1 and 3.
    Image first = image(40, 5, 3);
    first.compression = 1;
    first.colors = colours(8, 1);
    first.pixels = picture(first, 1, 2, 0);
    Sequence methods{"every method", first, {}};
    methods.steps = {
        {picture(first, 1, 2, 1), 5, 0, 0, {}},
        {picture(first, 2, 2, 1), 5, ANHD_XOR_BIT, 0, {}},
        {picture(first, 2, 3, 1), 7, 0, 0, {}},
        {picture(first, 3, 3, 1), 7, ANHD_LONG, 1, {}},
        {picture(first, 3, 1, 2), 8, 0, 0, colours(8, 2)},
        {picture(first, 1, 1, 3), 8, ANHD_LONG | ANHD_XOR_BIT, 3, {}},
        {picture(first, 2, 1, 5), 0, 0, 0, {}},
        {picture(first, 2, 1, 6), 7, ANHD_LONG | ANHD_XOR_BIT, 0, {}},
        {picture(first, 2, 5, 6), 8, ANHD_XOR_BIT, 1, {}},
    };
    out.push_back(methods);
    // HAM6 frames decode as HAM, through the first frame's colour map.
    Image ham = image(24, 4, 6);
    ham.colors = colours(16, 7);
    ham.mode = 0x800;
    ham.pixels = picture(ham, 5, 9, 3);
    out.push_back({"HAM6", ham, {{picture(ham, 5, 9, 17), 5, 0, 0, {}}, {picture(ham, 7, 3, 17), 5, 0, 0, {}},
                                 {picture(ham, 7, 3, 40), 7, ANHD_LONG, 0, {}}}});
    // Plain rows, one plane, a mask plane in the first frame's BODY.
    Image masked = image(33, 3, 1);
    masked.masking = 1;
    masked.colors = colours(2, 9);
    masked.pixels = picture(masked, 1, 1, 0);
    out.push_back({"masked, plain", masked, {{picture(masked, 1, 0, 1), 5, 0, 0, {}}, {picture(masked, 0, 1, 1), 8, 0, 1, {}}}});
    // The first frame's per-line palette colours every frame, as RGB.
    Image lines = image(20, 4, 4);
    lines.colors = colours(16, 11);
    lines.pixels = picture(lines, 1, 3, 2);
    Pchg changes;
    changes.lineCount = 4;
    changes.lines = {{1, {{1, 15, 0, 0}, {3, 0, 15, 0}}}, {3, {{1, 0, 0, 15}}}};
    lines.extra = {pchg(changes)};
    out.push_back({"per-line palette", lines, {{picture(lines, 1, 3, 5), 5, 0, 0, {}}, {picture(lines, 2, 1, 5), 7, 0, 0, {}}}});
    // HAM6 under a per-line palette: the line's table is every frame's base.
    Image hamLines = ham;
    hamLines.extra = {pchg(changes)};
    out.push_back({"HAM6, per-line palette", hamLines,
                   {{picture(ham, 5, 9, 17), 5, 0, 0, {}}, {picture(ham, 7, 3, 17), 8, ANHD_LONG, 0, {}}}});
    // Extra-Half-Brite: 6 planes, 32 colours, registers 32-63 half bright.
    Image ehb = image(24, 4, 6);
    ehb.colors = colours(32, 13);
    ehb.mode = 0x80;
    ehb.pixels = picture(ehb, 9, 21, 1);
    out.push_back({"half-bright", ehb, {{picture(ehb, 9, 21, 33), 5, 0, 0, {}}, {picture(ehb, 11, 5, 40), 7, 0, 0, colours(32, 14)}}});
    // A CMYK chunk instead of a colour map.
    Image inks = image(16, 3, 2);
    inks.pixels = picture(inks, 1, 1, 1);
    inks.extra = {cmyk({{0, 0, 0, 0}, {255, 0, 0, 0}, {0, 128, 255, 10}, {20, 40, 60, 200}})};
    out.push_back({"CMYK colour map", inks, {{picture(inks, 1, 1, 2), 5, 0, 0, {}}, {picture(inks, 1, 2, 2), 5, 0, 0, {}}}});
    // A CAMG of 8 bytes (HAM6): the mode is its first 4, the scan goes on after 8.
    Image longCamg = ham;
    longCamg.mode.reset();
    longCamg.extra = {chunk("CAMG", {0, 0, 0x08, 0x00, 0, 0, 0, 0})};
    out.push_back({"CAMG of 8 bytes", longCamg, {{picture(ham, 3, 9, 17), 5, 0, 0, {}}, {picture(ham, 7, 1, 2), 7, 0, 0, {}}}});
    // No colour map in the first frame (grey levels), one from frame 2 on.
    Image grey = image(16, 3, 2);
    grey.pixels = picture(grey, 1, 1, 1);
    out.push_back({"grey, then a colour map", grey, {{picture(grey, 1, 2, 1), 5, 0, 0, colours(4, 15)}, {picture(grey, 2, 2, 1), 5, 0, 0, {}}}});
    return out;
}

TEST_F(AnimLoad, EveryFrameIsThePictureItShows) {
    for (const Sequence& s : sequences()) {
        SCOPED_TRACE(s.name);
        const std::string path = writeTemp(anim(animFrames(s.first, s.steps)), "anim.iff");
        const auto maps = mapsOf(s);
        const auto pages = static_cast<std::uint32_t>(s.steps.size() + 1);
        for (std::uint32_t k = 1; k <= pages; ++k)
            expectFrame(path, k, pages, s.first, k == 1 ? s.first.pixels : s.steps[k - 2].pixels, maps[k - 1]);
    }
}

TEST_F(AnimLoad, PagesLoadedInOneCallAreThePagesLoadedOneByOne) {
    std::vector<Sequence> all = sequences();
    // Deltas reaching 1, 2, 3 and 6 frames back, and a whole BODY between.
    const Sequence& m = all.front();
    Sequence reaches{"interleaves 1 to 6", m.first, {}};
    const std::uint8_t interleaves[] = {1, 3, 6, 2, 0, 1, 6, 6, 3, 1, 2, 6};
    for (std::size_t i = 0; i < sizeof interleaves; ++i)
        reaches.steps.push_back({picture(m.first, 1 + i % 3, i % 4, static_cast<std::uint32_t>(i)), i == 7 ? 0 : 5, 0,
                                 interleaves[i], {}});
    all.push_back(reaches);
    for (const Sequence& s : all) {
        SCOPED_TRACE(s.name);
        const std::string path = writeTemp(anim(animFrames(s.first, s.steps)), "anim.iff");
        const auto pages = static_cast<std::uint32_t>(s.steps.size() + 1);
        for (std::uint32_t first : {1u, 3u}) {
            const PagesResult together = loadPagesInOneCall(path, first, pages);
            ASSERT_EQ(together.result, FLT_SUCCESS);
            ASSERT_EQ(together.pages.size(), pages - first + 1);
            for (std::uint32_t k = first; k <= pages; ++k)
                EXPECT_TRUE(sameBands(together.pages[k - first], loadFile(path, k))) << "from " << first << ", page " << k;
            // Asked for each page after the first, then told there is none.
            EXPECT_EQ(together.asked.size(), pages - first);
        }
        // The host may stop early: the call then succeeds with the pages so far.
        const PagesResult two = loadPagesInOneCall(path, 1, 2);
        EXPECT_EQ(two.result, FLT_SUCCESS);
        EXPECT_EQ(two.pages.size(), 2u);
    }
}

TEST_F(AnimLoad, NestedGroupsAreFramesInFileOrderAndPagesBeyondTheLastAreTheLast) {
    const Sequence s = sequences().front();
    const std::vector<Bytes> frames = animFrames(s.first, s.steps);
    // Frames 1 and 2, then a group of 3 to 5 holding a group of 4, then the rest.
    std::vector<Bytes> outer{frames[0], frames[1],
                             anim({frames[2], anim({frames[3]}), frames[4]}), chunk("ANNO", {'n', 'o', 't', 'e'})};
    for (std::size_t i = 5; i < frames.size(); ++i) outer.push_back(frames[i]);
    const std::string path = writeTemp(anim(outer), "nested.iff");
    const auto maps = mapsOf(s);
    const auto pages = static_cast<std::uint32_t>(frames.size());
    for (std::uint32_t k : {1u, 3u, 4u, 5u, 6u, pages})
        expectFrame(path, k, pages, s.first, k == 1 ? s.first.pixels : s.steps[k - 2].pixels, maps[k - 1]);
    for (std::uint32_t beyond : {pages + 1, 0xFFFFFFFFu}) {
        const InfoResult info = infoFor(path, beyond);
        ASSERT_EQ(info.result, FLT_SUCCESS);
        EXPECT_EQ(info.info.pageNumber, pages);
    }
    // A page of 0 is page 1.
    EXPECT_EQ(infoFor(path, 0).info.pageNumber, 1u);
}

TEST_F(AnimLoad, TheCompressionNamedIsTheFramesMethod) {
    const Sequence s = sequences().front();
    const std::string path = writeTemp(anim(animFrames(s.first, s.steps)), "anim.iff");
    const char* names[] = {"Run Length", "Delta Method 5", "Delta Method 5", "Delta Method 7", "Delta Method 7",
                           "Delta Method 8", "Delta Method 8", "Run Length", "Delta Method 7", "Delta Method 8"};
    for (std::uint32_t k = 1; k <= 10; ++k)
        EXPECT_STREQ(infoFor(path, k).info.compressionName, names[k - 1]) << "page " << k;
}

// A frame with its ANHD and DLTA given as bytes.
Bytes rawFrame(std::uint8_t method, const Bytes& delta) {
    return form("ILBM", {anhd(method), chunk("DLTA", delta)});
}

TEST_F(AnimLoad, DamagedAndUnknownDeltasFailOnlyThePagesBuiltOnThem) {
    Image first = image(16, 4, 1);
    first.colors = colours(2, 3);
    first.pixels = picture(first, 1, 1, 0);
    const Bytes good = animFrames(first, {{picture(first, 1, 0, 1), 5, 0, 0, {}}})[1];
    struct Case {
        std::string name;
        Bytes frame;
        std::int32_t load;
        const char* compression;
    };
    const std::vector<Case> cases = {
        {"a skip past the last row", rawFrame(5, deltaWithPointers({64}, {1, 9})), FLT_ERR_BAD_FORMAT, "Delta Method 5"},
        {"a pointer past the delta", rawFrame(5, deltaWithPointers({1000}, {})), FLT_ERR_BAD_FORMAT, "Delta Method 5"},
        {"a delta cut short", rawFrame(5, deltaWithPointers({64}, {2, 0x81})), FLT_ERR_BAD_FORMAT, "Delta Method 5"},
        {"a pointer table cut short", rawFrame(7, {0, 0, 0, 64}), FLT_ERR_BAD_FORMAT, "Delta Method 7"},
        {"a run past the last row", rawFrame(8, deltaWithPointers({64}, {0, 1, 0, 0, 0, 9, 1, 2})), FLT_ERR_BAD_FORMAT,
         "Delta Method 8"},
        {"method 3", rawFrame(3, deltaWithPointers({}, {})), FLT_ERR_UNSUPPORTED, "Delta Method 3"},
        {"method 74", rawFrame(74, {}), FLT_ERR_UNSUPPORTED, "Delta Method 74"},
        {"an ANHD cut short", form("ILBM", {chunk("ANHD", {5, 0, 0}), chunk("DLTA", Bytes(64, 0))}), FLT_ERR_BAD_FORMAT,
         nullptr},
        {"neither ANHD nor BODY", form("ILBM", {chunk("DLTA", Bytes(64, 0))}), FLT_ERR_BAD_FORMAT, nullptr},
        {"method 0 without a BODY", form("ILBM", {anhd(0)}), FLT_ERR_BAD_FORMAT, "No Compression"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<Bytes> frames = animFrames(first, {{picture(first, 1, 0, 1), 5, 0, 0, {}}});
        // Double buffered: frame 4 is built on frame 2, frame 5 on the
        // damaged frame 3.
        const std::string path = writeTemp(anim({frames[0], frames[1], c.frame, good, good}), "damaged.iff");
        const InfoResult info = infoFor(path, 3);
        // Damage inside a frame is found when the frame is decoded: the
        // page is described as the pages around it are.
        ASSERT_EQ(info.result, FLT_SUCCESS);
        EXPECT_EQ(info.info.pageCount, 5);
        if (c.compression != nullptr) {
            EXPECT_STREQ(info.info.compressionName, c.compression);
        }
        EXPECT_EQ(loadFile(path, 3).result, c.load);
        EXPECT_EQ(loadFile(path, 5).result, c.load);
        // The frames not built on it still load, before and after it.
        EXPECT_EQ(loadFile(path, 2).result, FLT_SUCCESS);
        EXPECT_EQ(loadFile(path, 4).result, FLT_SUCCESS);
    }
}

TEST_F(AnimLoad, SavingIntoAnAnimationAndDeletingFromItAreRefusedAndLeaveItAsItWas) {
    const Sequence s = sequences().front();
    const Bytes bytes = anim(animFrames(s.first, s.steps));
    const std::string path = writeTemp(bytes, "anim.iff");
    const TestImage page = testImage(8, 3, 4, 5);
    for (std::uint32_t placement : {0u, 0x400u, 0x800u}) {
        EXPECT_EQ(saveImage(path, page, multiPage(placement, 2)), FLT_ERR_BAD_FORMAT) << placement;
        EXPECT_EQ(readFile(path), bytes);
    }
    DeletePageRequest request{path.c_str(), 2};
    EXPECT_EQ(fltDeletePage(&request), FLT_ERR_BAD_FORMAT);
    EXPECT_EQ(readFile(path), bytes);
}

TEST_F(AnimLoad, ACatCountsNoAnimationAsAPage) {
    const Sequence s = sequences().front();
    Image page = image(8, 2, 1);
    const std::string path = writeTemp(cat({anim(animFrames(s.first, s.steps)), page.file()}), "cat.iff");
    const InfoResult info = infoFor(path);
    ASSERT_EQ(info.result, FLT_SUCCESS);
    EXPECT_EQ(info.info.pageCount, 1);
    EXPECT_EQ(info.info.width, 8);
}

TEST_F(AnimLoad, AnAnimationWithoutFramesHasNoPage) {
    const std::string path = writeTemp(anim({chunk("ANNO", {'x', 0})}), "empty.iff");
    EXPECT_EQ(infoFor(path).result, FLT_ERR_NO_SUCH_PAGE);
}

// The outermost length odd and the final pad byte missing: every frame as
// with the byte there.
TEST_F(AnimLoad, AnAnimationLackingItsFinalPadByteReadsAsWithIt) {
    const Sequence s = sequences().front();
    std::vector<Bytes> members = animFrames(s.first, s.steps);
    members.push_back(chunk("ANNO", {'o', 'd', 'd'}));
    const Bytes whole = anim(members);
    Bytes cut(whole.begin(), whole.end() - 1);
    const auto length = static_cast<std::uint32_t>(cut.size() - 8);
    for (int i = 0; i < 4; ++i) cut[4 + i] = static_cast<std::uint8_t>(length >> (24 - 8 * i));
    const std::string padded = writeTemp(whole, "padded.iff"), unpadded = writeTemp(cut, "unpadded.iff");
    const auto pages = static_cast<std::int32_t>(s.steps.size() + 1);
    for (std::int32_t k = 1; k <= pages; ++k) {
        SCOPED_TRACE("page " + std::to_string(k));
        const InfoResult info = infoFor(unpadded, static_cast<std::uint32_t>(k));
        ASSERT_EQ(info.result, FLT_SUCCESS);
        EXPECT_EQ(info.info.pageCount, pages);
        const LoadResult got = loadFile(unpadded, static_cast<std::uint32_t>(k));
        const LoadResult want = loadFile(padded, static_cast<std::uint32_t>(k));
        ASSERT_EQ(got.result, FLT_SUCCESS);
        ASSERT_EQ(got.bands.size(), want.bands.size());
        for (std::size_t y = 0; y < got.bands.size(); ++y) EXPECT_EQ(got.row(y), want.row(y)) << "row " << y;
    }
    // Refused for edits all the same, the file unchanged.
    const TestImage page = testImage(8, 3, 4, 5);
    EXPECT_EQ(saveImage(unpadded, page, multiPage(0, 1)), FLT_ERR_BAD_FORMAT);
    DeletePageRequest request{unpadded.c_str(), 1};
    EXPECT_EQ(fltDeletePage(&request), FLT_ERR_BAD_FORMAT);
    EXPECT_EQ(readFile(unpadded), cut);
}

// `frame` (a FORM) with `more` appended, its length fixed.
Bytes withChunk(Bytes frame, const Bytes& more) {
    append(frame, more);
    const auto length = static_cast<std::uint32_t>(frame.size() - 8);
    for (int i = 0; i < 4; ++i) frame[4 + i] = static_cast<std::uint8_t>(length >> (24 - 8 * i));
    return frame;
}

// A later frame's own per-line palette holds from that frame on, as its
// colour map does; one of a form not known here leaves the one before.
TEST_F(AnimLoad, ALaterFramesOwnPerLinePaletteHoldsFromThatFrameOn) {
    Image first = image(20, 4, 4);
    first.colors = colours(16, 21);
    first.pixels = picture(first, 1, 3, 2);
    Pchg red, blue;
    red.lineCount = blue.lineCount = 4;
    red.lines = {{1, {{1, 15, 0, 0}, {2, 15, 0, 0}}}};
    blue.lines = {{2, {{1, 0, 0, 15}}}, {3, {{3, 0, 15, 15}}}};
    Pchg unknown = blue;
    unknown.compression = 7;
    const std::vector<AnimStep> steps = {{picture(first, 1, 3, 5), 5, 0, 0, {}},
                                         {picture(first, 2, 1, 5), 7, 0, 0, {}},
                                         {picture(first, 2, 3, 1), 5, 0, 0, {}},
                                         {picture(first, 3, 3, 1), 8, 0, 0, {}}};
    const struct {
        const char* name;
        std::optional<Bytes> firstChunk;
        std::vector<std::optional<Bytes>> frameChunks;  // frames 2 to 5
        std::vector<std::optional<Bytes>> inForce;      // frames 1 to 5
    } cases[] = {
        {"none in the first frame, one from frame 3", std::nullopt, {std::nullopt, pchg(red), std::nullopt, std::nullopt},
         {std::nullopt, std::nullopt, pchg(red), pchg(red), pchg(red)}},
        {"the first frame's, another from frame 4", pchg(red), {std::nullopt, std::nullopt, pchg(blue), std::nullopt},
         {pchg(red), pchg(red), pchg(red), pchg(blue), pchg(blue)}},
        {"one of a form not known leaves the one before", pchg(red), {std::nullopt, pchg(unknown), std::nullopt, std::nullopt},
         {pchg(red), pchg(red), pchg(red), pchg(red), pchg(red)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Image lead = first;
        if (c.firstChunk) lead.extra = {*c.firstChunk};
        std::vector<Bytes> frames = animFrames(lead, steps);
        for (std::size_t k = 0; k < c.frameChunks.size(); ++k)
            if (c.frameChunks[k]) frames[k + 1] = withChunk(frames[k + 1], *c.frameChunks[k]);
        const std::string path = writeTemp(anim(frames), "lines.iff");
        for (std::uint32_t k = 1; k <= 5; ++k) {
            Image shown = first;
            if (c.inForce[k - 1]) shown.extra = {*c.inForce[k - 1]};
            expectFrame(path, k, 5, shown, k == 1 ? first.pixels : steps[k - 2].pixels, *first.colors);
        }
    }
}

// Groups nested up to 16 deep, the outermost counted, hold frames; one
// deeper is damage, never a walk without end.
TEST_F(AnimLoad, GroupsNestSixteenDeepAndNoDeeper) {
    const Sequence s = sequences().front();
    const std::vector<Bytes> frames = animFrames(s.first, {s.steps.front()});
    const auto nested = [&](int groups) {
        Bytes inner = anim({frames[1]});
        for (int g = 2; g < groups; ++g) inner = anim({inner});
        return anim({frames[0], inner});
    };
    const InfoResult deepest = infoFor(writeTemp(nested(16), "sixteen.iff"), 2);
    ASSERT_EQ(deepest.result, FLT_SUCCESS);
    EXPECT_EQ(deepest.info.pageCount, 2);
    EXPECT_EQ(infoFor(writeTemp(nested(17), "seventeen.iff"), 2).result, FLT_ERR_BAD_FORMAT);
}

}  // namespace
