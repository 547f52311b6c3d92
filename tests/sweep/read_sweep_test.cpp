// Kernel faults injected at every call of fltInfo and fltLoad in turn, on
// files of several depths, HAM, and pages of a multi-page file: each run
// answers with a failure code (for allocations: its documented one) or, when
// the fault does not matter, exactly what a run without it gives; and it
// leaves nothing allocated or open, and no palette but the bitmap's.
#include <cstring>

#include "core/result_codes.h"
#include "tests/support/anim_builder.h"
#include "tests/support/deep_builder.h"
#include "tests/support/host_calls.h"
#include "tests/sweep/sweep_totals.h"

using namespace ilbm;
using namespace ilbmtest;

namespace {

class ReadFaults : public KernelResources {};

struct Sample {
    std::string name;
    Bytes file;
    std::uint32_t page;
    std::vector<std::int32_t> allocCodes;  // expected load result when allocation k fails
};

Image withPattern(Image img) {
    const std::uint32_t values = img.planes >= 24 ? 0xFFFFFFu : (1u << img.planes);
    for (std::size_t i = 0; i < img.pixels.size(); ++i) img.pixels[i] = static_cast<std::uint32_t>((i * 2654435761u) % values);
    return img;
}

std::vector<Sample> samples() {
    Image mapped = image(20, 2, 4);
    mapped.colors = std::vector<Rgb>(16, Rgb{1, 2, 3});
    mapped.compression = 1;
    Image grey = image(20, 2, 3);
    Image ham = image(20, 2, 6);
    ham.colors = std::vector<Rgb>(16, Rgb{1, 2, 3});
    ham.mode = 0x800;
    ham.compression = 1;
    Image hamGrey = image(20, 2, 8);
    hamGrey.mode = 0x800;
    Image deep = image(20, 2, 24);
    deep.compression = 1;
    Image chunky = image(21, 2, 8);
    chunky.colors = std::vector<Rgb>(256, Rgb{1, 2, 3});
    chunky.compression = 1;
    Image contiguous = image(20, 2, 5);
    contiguous.colors = std::vector<Rgb>(32, Rgb{1, 2, 3});
    Image halfBrite = image(20, 2, 6);
    halfBrite.colors = std::vector<Rgb>(32, Rgb{8, 6, 4});
    halfBrite.mode = 0x80;
    halfBrite.compression = 1;
    Image first = image(16, 2, 1);
    first.colors = std::vector<Rgb>(2, Rgb{9, 8, 7});
    first.compression = 1;
    first = withPattern(first);
    std::vector<std::uint32_t> second = first.pixels, third = first.pixels;
    second[3] ^= 1;
    third[20] ^= 1;
    const Bytes animation = anim(animFrames(first, {{second, 5, 0, 0, {}}, {third, 7, 0, 0, {}}}));
    DeepImage tvdc;
    tvdc.width = 6;
    tvdc.height = 2;
    tvdc.elements = {{DEEP_R, 8}, {DEEP_G, 8}, {DEEP_B, 8}};
    tvdc.compression = 5;
    for (std::size_t i = 0; i < 6 * 2 * 3; ++i) tvdc.pixels.push_back(static_cast<std::uint8_t>(i % 5));
    DeepImage rgba = tvdc;
    rgba.elements.push_back({DEEP_A, 8});
    rgba.compression = 1;
    rgba.pixels.resize(6 * 2 * 4, 3);
    const Bytes rgb8 = runPixelFile(false, 5, 2, runPixelBody(false, std::vector<std::uint32_t>(10, 0x204060)));
    const Bytes rgbn = runPixelFile(true, 5, 2, runPixelBody(true, {1, 2, 3, 4, 5, 6, 7, 8, 9, 0}));
    constexpr std::int32_t M = FLT_ERR_NO_MEMORY, F = FLT_ERR_BAD_FORMAT;
    // Per-line palettes and a CMYK colour map.
    Pchg changes;
    changes.lineCount = 2;
    changes.lines = {{0, {{1, 15, 0, 0}}}, {1, {{2, 0, 15, 0}}}};
    Image pchgPlain = mapped;
    pchgPlain.extra = {pchg(changes)};
    changes.compressed = true;
    Image pchgCompressed = mapped;
    pchgCompressed.extra = {pchg(changes)};
    Image shamHam = ham;
    shamHam.compression = 0;
    shamHam.extra = {sham({{0, 0xF00}, {0, 0x0F0}})};
    Image cmykMapped = image(20, 2, 8);
    cmykMapped.compression = 1;
    cmykMapped.extra = {cmyk({{0, 0, 0, 0}, {9, 8, 7, 6}})};
    std::vector<Bytes> framesWithPchg = animFrames(first, {{second, 5, 0, 0, {}}, {third, 7, 0, 0, {}}});
    {
        Pchg plain = changes;
        plain.compressed = false;
        Bytes& last = framesWithPchg.back();
        append(last, pchg(plain));
        const auto length = static_cast<std::uint32_t>(last.size() - 8);
        for (int i = 0; i < 4; ++i) last[4 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(length >> (24 - 8 * i));
    }
    const Bytes laterPchg = anim(framesWithPchg);
    // Allocations in order: private state; palette (CMAP: entry table and
    // raw map; grey HAM: base table); band and raw-row buffers; row setup
    // (the read-ahead of the image data, HAM values, plane pointers).
    const std::vector<std::int32_t> mappedCodes{M, F, F, M, M, M, M}, hamCodes{M, F, F, M, M, M, M, M},
        deepCodes{M, M, M, M, M};
    const Bytes pages = cat({withPattern(mapped).file(), form("8SVX", {chunk("VHDR", Bytes(20, 0))}),
                             withPattern(deep).file(), withPattern(ham).file()});
    return {
        {"4 planes, CMAP, packed", withPattern(mapped).file(), 1, mappedCodes},
        {"3 planes, grey, plain", withPattern(grey).file(), 1, {M, M, M, M, M}},
        {"HAM6, CMAP, packed", withPattern(ham).file(), 1, hamCodes},
        {"HAM8, grey, plain", withPattern(hamGrey).file(), 1, {M, F, M, M, M, M, M}},
        {"24 planes, packed", withPattern(deep).file(), 1, deepCodes},
        // Chunky rows need no plane pointers; contiguous planes take a
        // read-ahead per plane (their records, then one block).
        {"PBM, CMAP, packed", withPattern(chunky).chunkyFile(), 1, {M, F, F, M, M, M}},
        {"ACBM, 5 planes, CMAP", withPattern(contiguous).contiguousFile(), 1, {M, F, F, M, M, M, M, M}},
        {"Extra-Half-Brite, packed", withPattern(halfBrite).file(), 1, mappedCodes},
        {"multi-page, page 1 of 3", pages, 1, mappedCodes},
        {"multi-page, page 2 of 3", pages, 2, deepCodes},
        {"multi-page, page 3 of 3", pages, 3, hamCodes},
        // FLTMSG_READ_HEADER records where the frames are (the frame index: no
        // damage when it cannot grow). FLTMSG_BEGIN_READ_ROWS decodes the page's chain
        // before the plane pointers: the frame buffer, the read-ahead of
        // frame 1's packed rows (FLTMSG_BEGIN_READ_ROWS's code reaches the host as it
        // is), one block per delta of the chain (frame 3's alone: it is
        // built on frame 1).
        {"animation, frame 3 of 3", animation, 3, {M, M, F, F, M, M, M, M, M, M}},
        // True colour takes no palette; TVDC, RGB8 and RGBN data are held
        // whole at FLTMSG_BEGIN_READ_ROWS.
        {"DEEP, TVDC", tvdc.file(), 1, {M, M, M, M}},
        // Packed DEEP rows are stored rows: the read-ahead at FLTMSG_BEGIN_READ_ROWS.
        {"DEEP, RGBA, packed", rgba.file(), 1, {M, M, M, M}},
        {"RGB8", rgb8, 1, {M, M, M, M}},
        {"RGBN", rgbn, 1, {M, M, M, M}},
        // FLTMSG_READ_PALETTE reads the per-line chunk and its changes (and expands a
        // compressed one) before the colour map; FLTMSG_BEGIN_READ_ROWS adds the line's
        // palette after the read-ahead and before the HAM-like row buffers.
        {"PCHG, plain", withPattern(pchgPlain).file(), 1, {M, F, F, F, F, M, M, M, M, M, M}},
        {"PCHG, compressed", withPattern(pchgCompressed).file(), 1, {M, F, F, F, F, F, M, M, M, M, M, M}},
        {"SHAM, HAM6, plain", withPattern(shamHam).file(), 1, {M, F, F, F, F, M, M, M, M, M, M}},
        {"CMYK, 8 planes, packed", withPattern(cmykMapped).file(), 1, {M, F, F, M, M, M, M}},
        // A later frame's own per-line palette: read at FLTMSG_READ_PALETTE as a
        // picture's is, its line's palette made after the frames.
        {"animation, frame 3's own PCHG", laterPchg, 3, {M, M, F, F, F, F, M, M, M, M, M, M, M, M}},
    };
}

constexpr KctlService kReadServices[] = {KCTL_ALLOC, KCTL_READ, KCTL_SEEK};

const char* serviceName(KctlService service) {
    return service == KCTL_ALLOC ? "allocation" : service == KCTL_READ ? "read" : service == KCTL_SEEK ? "seek" : "write";
}

bool sameLoad(const LoadResult& a, const LoadResult& b) {
    if (a.result != b.result || a.bands.size() != b.bands.size() || a.paletteSize != b.paletteSize) return false;
    if (a.bitmap.orientation != b.bitmap.orientation || a.bitmap.colorOrder != b.bitmap.colorOrder) return false;
    for (std::size_t i = 0; i < a.bands.size(); ++i) {
        const Band &x = a.bands[i], &y = b.bands[i];
        if (x.flags != y.flags || x.firstRow != y.firstRow || x.rows != y.rows || x.data != y.data) return false;
    }
    for (std::size_t i = 0; i < a.palette.size() && i < b.palette.size(); ++i)
        if (std::memcmp(&a.palette[i], &b.palette[i], sizeof a.palette[i]) != 0) return false;
    return a.palette.size() == b.palette.size();
}

struct Info {
    std::int32_t result;
    FileInfo info;
};

// fltInfo on a handle opened here, the fault armed right before the call.
Info infoWithFault(const std::string& path, std::uint32_t page, KctlService service, std::int32_t nth) {
    Info out{};
    std::memset(&out.info, 0xA5, sizeof out.info);
    const std::int32_t file = krnOpen(path.c_str(), KRN_O_UNTRANSLATED, KRN_PERM_READ);
    EXPECT_GE(file, 0);
    InfoRequest request{};
    request.file = file;
    request.info = &out.info;
    request.page = page;
    kctlReset();
    kctlFailNth(service, nth);
    out.result = fltInfo(&request);
    kctlFailNth(service, 0);
    krnClose(file);
    return out;
}

}  // namespace

TEST_F(ReadFaults, EveryLoadAllocationFailureHasItsCode) {
    for (const Sample& s : samples()) {
        const std::string path = writeTemp(s.file);
        ASSERT_EQ(loadFile(path, s.page, -1, kctlReset).result, FLT_SUCCESS) << s.name;
        ASSERT_EQ(kctlCalls(KCTL_ALLOC), static_cast<std::int32_t>(s.allocCodes.size())) << s.name;
        for (std::size_t k = 0; k < s.allocCodes.size(); ++k) {
            const auto nth = static_cast<std::int32_t>(k) + 1;
            const LiveResources before = liveResources();
            const LoadResult load = loadFile(path, s.page, -1, [nth] {
                kctlReset();
                kctlFailNth(KCTL_ALLOC, nth);
            });
            EXPECT_EQ(load.result, s.allocCodes[k]) << s.name << ", allocation " << nth;
            EXPECT_EQ(countRun(KCTL_ALLOC, nth, load.result, before), 0) << s.name << ", allocation " << nth;
        }
    }
}

TEST_F(ReadFaults, LoadReadAndSeekFailuresFailOrChangeNothing) {
    for (const Sample& s : samples()) {
        const std::string path = writeTemp(s.file);
        const LoadResult good = loadFile(path, s.page, -1, kctlReset);
        ASSERT_EQ(good.result, FLT_SUCCESS) << s.name;
        const std::int32_t calls[] = {kctlCalls(KCTL_READ), kctlCalls(KCTL_SEEK)};
        for (const KctlService service : {KCTL_READ, KCTL_SEEK}) {
            for (std::int32_t k = 1; k <= calls[service == KCTL_READ ? 0 : 1]; ++k) {
                const LiveResources before = liveResources();
                const LoadResult load = loadFile(path, s.page, -1, [service, k] {
                    kctlReset();
                    kctlFailNth(service, k);
                });
                EXPECT_EQ(countRun(service, k, load.result, before), 0) << s.name << " " << serviceName(service) << " " << k;
                // A read that fails during a load is the load's damage, as
                // for a row: never a code of its own.
                EXPECT_NE(load.result, FLT_ERR_FILE_READ) << s.name << " " << serviceName(service) << " " << k;
                // Seeks whose results are not consulted may fail unnoticed
                // only where the position was right anyway.
                if (load.result == FLT_SUCCESS) {
                    EXPECT_TRUE(sameLoad(load, good)) << s.name << " " << serviceName(service) << " " << k;
                }
            }
        }
    }
}

TEST_F(ReadFaults, InfoFailuresFailOrChangeNothing) {
    for (const Sample& s : samples()) {
        const std::string path = writeTemp(s.file);
        const Info good = infoWithFault(path, s.page, KCTL_ALLOC, 0);
        ASSERT_EQ(good.result, FLT_SUCCESS) << s.name;
        std::int32_t calls[KCTL_SERVICE_COUNT];
        for (int service = 0; service < KCTL_SERVICE_COUNT; ++service) calls[service] = kctlCalls(service);
        for (const KctlService service : kReadServices) {
            for (std::int32_t k = 1; k <= calls[service]; ++k) {
                const LiveResources before = liveResources();
                const Info info = infoWithFault(path, s.page, service, k);
                EXPECT_EQ(countRun(service, k, info.result, before), 0) << s.name << " " << serviceName(service) << " " << k;
                if (info.result == FLT_SUCCESS) {
                    EXPECT_EQ(std::memcmp(&info.info, &good.info, sizeof info.info), 0)
                        << s.name << " " << serviceName(service) << " " << k;
                } else {
                    EXPECT_LT(info.result, 0) << s.name << " " << serviceName(service) << " " << k;
                }
            }
        }
    }
}

// Every page of a multi-page file and of an animation in one call, with a
// kernel call failing at each of its calls in turn: a failure code with
// the pages before the failing one as the clean run gave them, or the
// clean run's pages exactly; nothing left allocated or open.
TEST_F(ReadFaults, PagesInOneCallFailOrMatchTheCleanRun) {
    Image a = withPattern(image(16, 3, 2)), b = withPattern(image(24, 2, 24)), c = withPattern(image(20, 2, 6));
    a.colors = std::vector<Rgb>(4, Rgb{7, 8, 9});
    c.colors = std::vector<Rgb>(16, Rgb{1, 2, 3});
    c.mode = 0x800;
    c.compression = 1;
    const Bytes list = group("LIST", "ILBM", {group("PROP", "ILBM", {cmap(std::vector<Rgb>(2, Rgb{5, 5, 5}))}),
                                              form("ILBM", {bmhd(8, 2, 1), chunk("BODY", Bytes(4, 0x3C))})});
    Image first = withPattern(image(16, 2, 2));
    first.colors = std::vector<Rgb>(4, Rgb{4, 5, 6});
    std::vector<std::uint32_t> second = first.pixels, third = first.pixels;
    second[3] ^= 1;
    third[9] ^= 2;
    const Bytes files[] = {cat({a.file(), b.file(), list, c.file(), a.file()}),
                           anim(animFrames(first, {{second, 5, 0, 0, {}}, {third, 7, 0, 0, {}}}))};
    for (const Bytes& bytes : files) {
        const std::string path = writeTemp(bytes, "pages.iff");
        const auto count = static_cast<std::uint32_t>(infoFor(path, 1).info.pageCount);
        const PagesResult clean = loadPagesInOneCall(path, 1, count, kctlReset);
        ASSERT_EQ(clean.result, FLT_SUCCESS);
        ASSERT_EQ(clean.pages.size(), count);
        std::int32_t calls[KCTL_SERVICE_COUNT];
        for (int service = 0; service < KCTL_SERVICE_COUNT; ++service) calls[service] = kctlCalls(service);
        for (const KctlService service : kReadServices) {
            for (std::int32_t k = 1; k <= calls[service]; ++k) {
                SCOPED_TRACE(std::string(serviceName(service)) + " " + std::to_string(k) + " of " + std::to_string(count) +
                             " pages");
                const LiveResources before = liveResources();
                const PagesResult run = loadPagesInOneCall(path, 1, count, [service, k] {
                    kctlReset();
                    kctlFailNth(service, k);
                });
                EXPECT_EQ(countRun(service, k, run.result, before), 0);
                const std::size_t whole = run.result == FLT_SUCCESS ? run.pages.size() : run.pages.size() - 1;
                if (run.result == FLT_SUCCESS) {
                    EXPECT_EQ(run.pages.size(), clean.pages.size());
                } else {
                    EXPECT_LT(run.result, 0);
                }
                for (std::size_t p = 0; p < whole && p < clean.pages.size(); ++p)
                    EXPECT_TRUE(sameLoad(run.pages[p], clean.pages[p])) << "page " << p + 1;
            }
        }
    }
}
