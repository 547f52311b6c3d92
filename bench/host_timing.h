// What the two timing hosts time, and how they report it: the native one
// (bench/host_timing.cpp, the module as a shared library) and the Windows
// test host's timing mode (tests/wine/wine_host.cpp, the DLL under wine).
// Both read the benchmark images through the stand-in kernel with its read
// buffer off, every krnRead one platform read, as a host's kernel may be,
// and keep each loaded row in an image of their own, as a host would.
#pragma once
#include <algorithm>
#include <cstdio>
#include <vector>

namespace hosttiming {

struct TimedLoad {
    const char* label;
    const char* file;  // as bench/make_images.cpp names it
    int bitsPerPixel;  // of the rows delivered
};
constexpr TimedLoad kLoads[] = {
    {"load 24 planes", "rgb24-byterun1.iff", 24},
    {"load 8 planes", "indexed8-cmap-byterun1.iff", 8},
    {"load HAM8", "ham8-byterun1.iff", 24},
};

// A save of what a load left in the host's image.
struct TimedSave {
    const char* label;
    int fromLoad;  // index into kLoads
    int depth;
    const char* file;  // written into the image folder
};
constexpr TimedSave kSaves[] = {
    {"save 24 bits", 0, 24, "timed-save-24.iff"},
    {"save 8 bits", 1, 8, "timed-save-8.iff"},
};

constexpr int kDefaultRuns = 9;

inline double median(std::vector<double> ms) {
    if (ms.empty()) return 0;
    std::sort(ms.begin(), ms.end());
    const std::size_t n = ms.size();
    return n % 2 == 1 ? ms[n / 2] : (ms[n / 2 - 1] + ms[n / 2]) / 2;
}

// One line per timed operation: label, median and fastest run in ms, runs;
// tab-separated for bench/compare-dll.sh.
inline void report(const char* label, const std::vector<double>& ms) {
    const double fastest = ms.empty() ? 0 : *std::min_element(ms.begin(), ms.end());
    std::printf("%s\t%.2f\t%.2f\t%zu\n", label, median(ms), fastest, ms.size());
}

}  // namespace hosttiming
