// What an animation costs: memory within what its data can make, whatever
// its headers claim, and for page k only the frames k is built on. Counted
// on the stand-in kernel: the bytes its blocks hold at most, and its
// allocations (one per delta applied).
#include <cstring>
#include <string>
#include <vector>

#include "core/result_codes.h"
#include "host/entry_points.h"
#include "tests/support/anim_builder.h"
#include "tests/support/host_calls.h"

using namespace ilbm;
using namespace ilbmtest;

namespace {

class AnimBounds : public KernelResources {};

constexpr std::int64_t kPageBudget = std::int64_t{128} << 20;

// ByteRun1 of `rowBytes` zero bytes in runs of 128: the fewest bytes a row
// can take.
Bytes zeroRow(std::uint32_t rowBytes) {
    Bytes out;
    for (std::uint32_t left = rowBytes; left > 0;) {
        const std::uint32_t n = left < 128 ? left : 128;
        out.push_back(static_cast<std::uint8_t>(257 - n));
        out.push_back(0);
        left -= n;
    }
    return out;
}

// A first frame of the given size, packed, its BODY `rows` rows of zeros
// (all of them when rows is the height).
Bytes packedFirstFrame(std::uint32_t width, std::uint32_t height, std::uint32_t planes, std::uint32_t rows) {
    const Bytes row = zeroRow(planes * ((width + 15) / 16 * 2));
    Bytes body;
    for (std::uint32_t y = 0; y < rows; ++y) append(body, row);
    return form("ILBM", {bmhd(width, height, planes, 0, 1), chunk("BODY", body)});
}

// A method 5 frame that changes nothing, `interleave` frames back.
Bytes stillFrame(std::uint8_t interleave) { return form("ILBM", {anhd(5, 0, interleave), chunk("DLTA", Bytes(64, 0))}); }

std::int32_t HOST_CALL countBand(HostValue first, BitmapDescriptor*, std::uint8_t*, std::int32_t, std::int32_t,
                                 std::int32_t, HostValue) {
    ++*reinterpret_cast<std::int64_t*>(first);
    return 1;
}

struct Cost {
    std::int32_t result;
    std::int64_t peakBytes;    // above what was live before the call
    std::int32_t allocations;
    std::int64_t bands;
    std::int32_t pages;        // pages started in the call
};

struct OneCall {
    std::uint32_t last;
    std::int32_t pages;
    BitmapDescriptor* bitmap;
};

std::int32_t HOST_CALL goOn(void* host, std::uint32_t page, LoadRequest*) {
    auto& call = *static_cast<OneCall*>(host);
    if (call.bitmap->palette != 0) kctlFreePalette(call.bitmap->palette);
    call.bitmap->palette = 0;
    if (page > call.last) return 0;
    ++call.pages;
    return 1;
}

// Page `page` alone (fltLoad), or pages `page` to `last` in one call.
Cost loadCost(const std::string& path, std::uint32_t page, std::uint32_t last = 0) {
    std::int64_t bands = 0;
    BitmapDescriptor bitmap{};
    LoadRequest request = loadRequestFor(path.c_str(), &bitmap, countBand, reinterpret_cast<HostValue>(&bands), page);
    OneCall call{last, 1, &bitmap};
    FltLoadExtras extras{};
    extras.host = &call;
    extras.nextPage = goOn;
    FltExtension extension{sizeof(FltExtension), FLT_EXTENSION_VERSION, nullptr, &extras, nullptr, nullptr};
    const std::int64_t live = kctlLiveBytes();
    kctlReset();
    kctlResetPeakBytes();
    const std::int32_t result = last == 0 ? fltLoad(&request) : fltLoadEx(&request, &extension);
    Cost cost{result, kctlPeakBytes() - live, kctlCalls(KCTL_ALLOC), bands, call.pages};
    if (bitmap.palette != 0) kctlFreePalette(bitmap.palette);
    return cost;
}

TEST_F(AnimBounds, HeadersClaimingHugeFramesCostWhatTheirDataCanMake) {
    // 64000 x 33000 x 8 planes is 2 GB a frame; the BODY holds 2 bytes.
    const Bytes tiny = form("ILBM", {bmhd(64000, 33000, 8, 0, 1), chunk("BODY", {0x81, 0})});
    const std::string alone = writeTemp(anim({tiny}), "tiny.anim");
    // The same first frame, then frames whose deltas reach 8 back.
    const std::string deltas =
        writeTemp(anim({tiny, stillFrame(8), stillFrame(8), stillFrame(8), stillFrame(8)}), "reach.anim");
    // A BODY of whole rows but one: the frame cannot be made either.
    const std::string shortBody = writeTemp(anim({packedFirstFrame(4000, 2000, 8, 1999), stillFrame(8)}), "short.anim");
    struct Case {
        const char* name;
        std::string path;
        std::uint32_t page;
    };
    for (const Case& c : {Case{"76 bytes", alone, 1}, Case{"page 2 of deltas 8 back", deltas, 2},
                          Case{"page 5 of deltas 8 back", deltas, 5}, Case{"a BODY a row short", shortBody, 2}}) {
        SCOPED_TRACE(c.name);
        for (std::uint32_t last : {0u, 5u}) {
            const Cost cost = loadCost(c.path, c.page, last);
            EXPECT_EQ(cost.result, FLT_ERR_BAD_FORMAT);
            // The private state and the row buffers of a 64000-pixel row.
            EXPECT_LT(cost.peakBytes, 1 << 20);
        }
    }
}

TEST_F(AnimBounds, FramesFarBackKeepOnlyWhatThePageNeeds) {
    // 1000 x 1000 x 8 planes: 1 MB a frame from a 16 KB BODY (255 of them
    // would be 255 MB); a frame 255 back (frame 1, the only one there is),
    // then 100 frames 1 back.
    std::vector<Bytes> frames{packedFirstFrame(1000, 1000, 8, 1000), stillFrame(255)};
    for (int i = 0; i < 100; ++i) frames.push_back(stillFrame(1));
    const std::string path = writeTemp(anim(frames), "far.anim");
    for (std::uint32_t page : {1u, 2u, 3u, 102u}) {
        const Cost cost = loadCost(path, page);
        ASSERT_EQ(cost.result, FLT_SUCCESS) << page;
        // One frame buffer, the rows' buffers, the index.
        EXPECT_LT(cost.peakBytes, 2 << 20) << page;
    }
    const Cost all = loadCost(path, 1, 102);
    ASSERT_EQ(all.result, FLT_SUCCESS);
    EXPECT_EQ(all.pages, 102);
    // Two frames kept: frame 2 is built on frame 1, every later one on the
    // one before.
    EXPECT_LT(all.peakBytes, 3 << 20);
}

TEST_F(AnimBounds, EveryFrameReachingFarBackStaysWithinTheBudget) {
    // Deltas 255 back all along: in one call the frames kept are capped,
    // and the pages stay right (frames whose base was let go are decoded
    // again from their chains).
    // 600 KB frames: 255 of them would be 150 MB.
    std::vector<Bytes> frames{packedFirstFrame(1000, 600, 8, 600)};
    for (int i = 0; i < 130; ++i) frames.push_back(stillFrame(255));
    const std::string path = writeTemp(anim(frames), "far255.anim");
    const Cost all = loadCost(path, 1, 131);
    ASSERT_EQ(all.result, FLT_SUCCESS);
    EXPECT_EQ(all.pages, 131);
    EXPECT_LT(all.peakBytes, kPageBudget);
    EXPECT_EQ(loadCost(path, 131).result, FLT_SUCCESS);
}

TEST_F(AnimBounds, APageDecodesOnlyTheFramesItIsBuiltOn) {
    // Double buffered, a whole BODY at frame 10: frame 12 is built on it
    // alone, frame 13 on 11, 9, ... 1.
    std::vector<Bytes> frames{packedFirstFrame(32, 8, 2, 8)};
    for (int k = 2; k <= 40; ++k)
        frames.push_back(k == 10 ? packedFirstFrame(32, 8, 2, 8) : stillFrame(0));
    const std::string path = writeTemp(anim(frames), "chain.anim");
    const auto allocations = [&](std::uint32_t page) { return loadCost(path, page).allocations; };
    // Frame 10 is a whole BODY (its BMHD is not looked at): like frame 1, one
    // read-ahead.
    EXPECT_EQ(allocations(12), allocations(2));
    EXPECT_EQ(allocations(13), allocations(3) + 5);
    EXPECT_EQ(allocations(40), allocations(12) + 14);
    // All 40 in one call: each delta applied once.
    const Cost all = loadCost(path, 1, 40);
    ASSERT_EQ(all.result, FLT_SUCCESS);
    const Cost first = loadCost(path, 1);
    EXPECT_LE(all.allocations, 40 * first.allocations);
}

TEST_F(AnimBounds, ADamagedDeltaFailsThePagesBuiltOnItAndEndsACallOfAllPagesThere) {
    std::vector<Bytes> frames{packedFirstFrame(32, 8, 2, 8)};
    for (int k = 2; k <= 8; ++k)
        frames.push_back(k == 5 ? form("ILBM", {anhd(5), chunk("DLTA", deltaWithPointers({64}, {1, 99}))})
                                : stillFrame(0));
    const std::string path = writeTemp(anim(frames), "damaged.anim");
    for (std::uint32_t page = 1; page <= 8; ++page) {
        const bool builtOnFive = page >= 5 && page % 2 == 1;
        EXPECT_EQ(loadCost(path, page).result, builtOnFive ? FLT_ERR_BAD_FORMAT : FLT_SUCCESS) << page;
    }
    // In order: pages 1 to 4 delivered whole, then page 5 fails.
    const Cost all = loadCost(path, 1, 8);
    EXPECT_EQ(all.result, FLT_ERR_BAD_FORMAT);
    EXPECT_EQ(all.pages, 5);
    EXPECT_EQ(all.bands, 4 * loadCost(path, 1).bands);
}

TEST_F(AnimBounds, AnAnimationCutShortHasItsWholeFramesAsPagesAndRefusesTheCutOne) {
    std::vector<Bytes> frames{packedFirstFrame(32, 8, 2, 8)};
    for (int k = 2; k <= 6; ++k) frames.push_back(stillFrame(0));
    const Bytes whole = anim(frames);
    std::size_t fifthEnds = 12;
    for (int k = 0; k < 5; ++k) fifthEnds += frames[static_cast<std::size_t>(k)].size();
    struct Case {
        const char* name;
        std::size_t size;
        std::int32_t pages;
        bool lastCut;
    };
    for (const Case& c : {Case{"inside frame 6", whole.size() - 10, 6, true},
                          Case{"inside frame 6's header", fifthEnds + 6, 5, false},
                          Case{"right after frame 5", fifthEnds, 5, false},
                          Case{"inside frame 5", fifthEnds - 3, 5, true}}) {
        SCOPED_TRACE(c.name);
        const std::string path = writeTemp(Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(c.size)), "cut.anim");
        const InfoResult info = infoFor(path, 1);
        ASSERT_EQ(info.result, FLT_SUCCESS);
        EXPECT_EQ(info.info.pageCount, c.pages);
        for (std::int32_t page = 1; page < c.pages; ++page)
            EXPECT_EQ(loadCost(path, static_cast<std::uint32_t>(page)).result, FLT_SUCCESS) << page;
        EXPECT_EQ(loadCost(path, static_cast<std::uint32_t>(c.pages)).result,
                  c.lastCut ? FLT_ERR_UNEXPECTED_EOF : FLT_SUCCESS);
        const Cost all = loadCost(path, 1, 99);
        EXPECT_EQ(all.result, c.lastCut ? FLT_ERR_UNEXPECTED_EOF : FLT_SUCCESS);
        EXPECT_EQ(all.pages, c.pages);
    }
    // No whole frame at all: nothing to describe.
    const std::string first = writeTemp(Bytes(whole.begin(), whole.begin() + 40), "cut.anim");
    EXPECT_EQ(infoFor(first, 1).result, FLT_ERR_UNEXPECTED_EOF);
}

TEST_F(AnimBounds, AnAnimationWithoutFramesHasNoPage) {
    const std::string path = writeTemp(anim({chunk("ANNO", {'x', 0})}), "empty.anim");
    EXPECT_EQ(infoFor(path, 1).result, FLT_ERR_NO_SUCH_PAGE);
}

}  // namespace
