// What the two timing hosts time, and how they report it: the native one
// (bench/host_timing.cpp, the module as a shared library) and the Windows
// test host's timing mode (tests/wine/wine_host.cpp, the DLL under wine).
// Both read the benchmark images through the stand-in kernel with its read
// buffer off, every krnRead one platform read, as a host's kernel may be,
// and keep each loaded row in an image of their own, as a host would.
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <string>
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

constexpr std::int32_t kSide = 4096;  // the images' width and height

// Bytes of a host row of the images at `bitsPerPixel`, whole 32-bit words.
constexpr std::int32_t strideOf(std::int32_t bitsPerPixel) { return (kSide * bitsPerPixel + 31) / 32 * 4; }

// Milliseconds of every run, per entry of kLoads and of kSaves.
struct Times {
    std::vector<std::vector<double>> loads, saves;
};

// Every load and save of the lists `runs` times over, round by round, so
// that a slow moment of the machine spreads over every operation; then
// each saved file loaded back, which must give the image it was saved
// from. `load(path, image)` and `save(path, image, depth)` time one call
// and give its milliseconds, or a negative number when it fails. An Image
// has `stride`, `height` and `rows`. The first failure goes to `failed`
// and ends the timing with no times.
template <typename Image, typename Load, typename Save, typename Failed>
Times timeAll(const std::string& folder, int runs, Load load, Save save, Failed failed) {
    std::vector<Image> images(std::size(kLoads));
    for (std::size_t i = 0; i < images.size(); ++i) {
        images[i].stride = strideOf(kLoads[i].bitsPerPixel);
        images[i].height = kSide;
        images[i].rows.assign(static_cast<std::size_t>(images[i].stride) * kSide, 0);
    }
    Times times{std::vector<std::vector<double>>(std::size(kLoads)), std::vector<std::vector<double>>(std::size(kSaves))};
    for (int run = 0; run < runs; ++run) {
        for (std::size_t i = 0; i < images.size(); ++i) {
            const double ms = load(folder + "/" + kLoads[i].file, images[i]);
            if (ms < 0) {
                failed(folder + "/" + kLoads[i].file + " does not load");
                return {};
            }
            times.loads[i].push_back(ms);
        }
        for (std::size_t i = 0; i < std::size(kSaves); ++i) {
            // A new file each time: a save over an image writes behind it
            // and moves, which bench/write_bench's BM_SaveOverImage times.
            std::remove((folder + "/" + kSaves[i].file).c_str());
            const double ms = save(folder + "/" + kSaves[i].file, images[static_cast<std::size_t>(kSaves[i].fromLoad)],
                                   kSaves[i].depth);
            if (ms < 0) {
                failed(std::string(kSaves[i].label) + " failed");
                return {};
            }
            times.saves[i].push_back(ms);
        }
    }
    for (const TimedSave& save : kSaves) {
        const Image& source = images[static_cast<std::size_t>(save.fromLoad)];
        Image back = source;
        std::fill(back.rows.begin(), back.rows.end(), 0);
        if (load(folder + "/" + save.file, back) < 0 || back.rows != source.rows) {
            failed(std::string(save.label) + ": the file does not load back as the image saved");
            return {};
        }
    }
    return times;
}

// A title line, then one line per timed operation: label, median and
// fastest run in ms, runs; tab-separated for bench/compare-dll.sh.
inline void report(const std::string& title, const Times& times) {
    std::printf("%s\n", title.c_str());
    const auto line = [](const char* label, const std::vector<double>& ms) {
        const double fastest = ms.empty() ? 0 : *std::min_element(ms.begin(), ms.end());
        std::printf("%s\t%.2f\t%.2f\t%zu\n", label, median(ms), fastest, ms.size());
    };
    for (std::size_t i = 0; i < times.loads.size(); ++i) line(kLoads[i].label, times.loads[i]);
    for (std::size_t i = 0; i < times.saves.size(); ++i) line(kSaves[i].label, times.saves[i]);
}

}  // namespace hosttiming
