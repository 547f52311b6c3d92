// Kernel faults injected at every call of a load in turn: each load must
// answer with its documented code and leave nothing allocated or open.
#include "frame/result_codes.h"
#include "tests/support/host_calls.h"

using namespace ilbmtest;

namespace {

class LoadFaults : public KernelResources {};

struct Sample {
    const char* name;
    Bytes file;
    std::vector<std::int32_t> allocCodes;  // expected result when allocation k fails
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
    constexpr std::int32_t M = FLT_ERR_NO_MEMORY, F = FLT_ERR_BAD_FORMAT;
    // Allocations in order: private state; palette (CMAP: entry table and
    // raw map; grey HAM: base table); band and raw-row buffers; row setup
    // (HAM pixel pointers, HAM values, plane pointers); one read-ahead per
    // packed row.
    return {
        {"4 planes, CMAP, packed", withPattern(mapped).file(), {M, F, F, M, M, M, F, F}},
        {"3 planes, grey, plain", withPattern(grey).file(), {M, M, M, M}},
        {"HAM6, CMAP, packed", withPattern(ham).file(), {M, F, F, M, M, M, M, M, F, F}},
        {"HAM8, grey, plain", withPattern(hamGrey).file(), {M, F, M, M, M, M, M}},
        {"24 planes, packed", withPattern(deep).file(), {M, M, M, M, F, F}},
    };
}

}  // namespace

TEST_F(LoadFaults, EveryAllocationFailureHasItsCode) {
    for (const Sample& s : samples()) {
        const std::string path = writeTemp(s.file);
        ASSERT_EQ(loadFile(path, 1, -1, kctlReset).result, FLT_SUCCESS) << s.name;
        ASSERT_EQ(kctlCalls(KCTL_ALLOC), static_cast<std::int32_t>(s.allocCodes.size())) << s.name;
        for (std::size_t k = 0; k < s.allocCodes.size(); ++k) {
            const LoadResult load = loadFile(path, 1, -1, [k] {
                kctlReset();
                kctlFailNth(KCTL_ALLOC, static_cast<std::int32_t>(k) + 1);
            });
            EXPECT_EQ(load.result, s.allocCodes[k]) << s.name << ", allocation " << k + 1;
            EXPECT_EQ(kctlLiveBlocks(), 0) << s.name << ", allocation " << k + 1;
            EXPECT_EQ(kctlOpenHandles(), 0) << s.name << ", allocation " << k + 1;
        }
    }
}

TEST_F(LoadFaults, ReadAndSeekFailuresNeverPassAsSuccessWithWrongPixels) {
    for (const Sample& s : samples()) {
        const std::string path = writeTemp(s.file);
        const LoadResult good = loadFile(path, 1, -1, kctlReset);
        ASSERT_EQ(good.result, FLT_SUCCESS);
        const std::int32_t calls[] = {kctlCalls(KCTL_READ), kctlCalls(KCTL_SEEK)};
        for (const KctlService service : {KCTL_READ, KCTL_SEEK}) {
            for (std::int32_t k = 1; k <= calls[service == KCTL_READ ? 0 : 1]; ++k) {
                const LoadResult load = loadFile(path, 1, -1, [service, k] {
                    kctlReset();
                    kctlFailNth(service, k);
                });
                EXPECT_EQ(kctlLiveBlocks(), 0) << s.name << " call " << k;
                EXPECT_EQ(kctlOpenHandles(), 0) << s.name << " call " << k;
                if (load.result == FLT_SUCCESS && load.bands.size() == good.bands.size()) {
                    // Seeks whose results are not consulted may fail unnoticed
                    // only where the position was right anyway.
                    for (std::size_t y = 0; y < good.bands.size(); ++y)
                        EXPECT_EQ(load.row(y), good.row(y)) << s.name << " service " << service << " call " << k;
                }
            }
        }
    }
}
