// A host may call the entry points from several threads at once, each on
// files of its own or all reading the same files. Every thread here must
// get, call for call, what one thread alone gets: the same codes, the same
// rows and palettes, the same bytes in the files it saved and edited. Run
// under the tsan preset for data races in the module and the kernel.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "core/result_codes.h"
#include "tests/support/save_checks.h"

using namespace ilbm;

namespace ilbmtest {
namespace {

void appendWord(Bytes& out, std::int32_t value) {
    const auto word = static_cast<std::uint32_t>(value);
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(word >> shift));
}

// All a host sees of fltInfo and fltLoad of one page, as bytes to compare.
// The palette's handle is left out: each load makes a new one.
Bytes seenOfPage(const std::string& path, std::uint32_t page) {
    Bytes seen;
    const InfoResult info = infoFor(path, page);
    appendWord(seen, info.result);
    const auto* infoBytes = reinterpret_cast<const std::uint8_t*>(&info.info);
    seen.insert(seen.end(), infoBytes, infoBytes + sizeof info.info);
    const LoadResult load = loadFile(path, page);
    for (const std::int32_t field : {load.result, load.bitmap.width, load.bitmap.height, load.bitmap.bitsPerPixel,
                                     load.bitmap.orientation, load.bitmap.colorOrder, load.paletteSize})
        appendWord(seen, field);
    for (const HostColorEntry& c : load.palette) seen.insert(seen.end(), {c.blue, c.green, c.red, c.unused});
    for (const Band& band : load.bands) {
        for (const std::int32_t field : {band.flags, band.firstRow, band.rows}) appendWord(seen, field);
        append(seen, band.data);
    }
    return seen;
}

struct PageOfFile {
    std::string path;
    std::uint32_t page;
};

// Files every thread reads: packed and plain, colour-mapped, grey, 24
// planes, HAM, and a multi-page file.
std::vector<PageOfFile> sharedPages() {
    auto colours = [](std::size_t count, std::uint32_t seed) {
        std::vector<Rgb> out;
        for (const HostColorEntry& c : randomColors(count, seed)) out.push_back({c.red, c.green, c.blue});
        return out;
    };
    auto picture = [&](std::uint32_t width, std::uint32_t height, std::uint32_t planes, std::uint8_t compression,
                       std::uint32_t seed) {
        Image made = image(width, height, planes);
        made.pixels = randomPixels(static_cast<std::size_t>(width) * height, static_cast<std::int32_t>(planes), seed);
        made.compression = compression;
        if (planes <= 8) made.colors = colours(std::size_t{1} << planes, seed);
        return made;
    };
    Image ham = picture(90, 24, 6, 1, 5);
    ham.colors = colours(16, 6);
    ham.mode = 0x800;
    Image grey = picture(33, 17, 4, 0, 7);
    grey.colors.reset();
    const Bytes multi = cat({picture(50, 20, 8, 1, 8).file(), picture(40, 11, 24, 1, 9).file(),
                             picture(21, 30, 1, 0, 10).file()});
    std::vector<PageOfFile> pages = {
        {writeTemp(picture(120, 40, 8, 1, 1).file(), "indexed8.iff"), 1},
        {writeTemp(picture(64, 30, 24, 1, 2).file(), "rgb24.iff"), 1},
        {writeTemp(picture(77, 19, 5, 0, 3).file(), "plain5.iff"), 1},
        {writeTemp(ham.file(), "ham6.iff"), 1},
        {writeTemp(grey.file(), "grey4.iff"), 1},
    };
    const std::string multiPath = writeTemp(multi, "multi.iff");
    for (std::uint32_t page = 1; page <= 3; ++page) pages.push_back({multiPath, page});
    return pages;
}

// What saves and page edits of a file of one's own gave: every code, the
// single-image file, the multi-page file after each step, and its pages
// as loaded at the end.
struct EditsSeen {
    std::vector<std::int32_t> codes;
    std::vector<Bytes> files;
    std::vector<Bytes> pages;
    bool operator==(const EditsSeen&) const = default;
};

EditsSeen editOwnFiles(const std::string& stem) {
    const TestImage k = testImage(30, 9, 8, 41), l = testImage(17, 5, 1, 42), m = testImage(26, 7, 24, 43),
                    n = testImage(19, 6, 4, 44);
    EditsSeen seen;
    const std::string single = tempPath(stem + "-single.iff");
    seen.codes.push_back(saveImage(single, m));
    seen.files.push_back(readFile(single));
    const std::string multi = tempPath(stem + "-multi.iff");
    auto step = [&](std::int32_t code) {
        seen.codes.push_back(code);
        seen.files.push_back(readFile(multi));
    };
    step(saveImage(multi, k, multiPage()));
    step(saveImage(multi, l, multiPage()));
    step(saveImage(multi, m, multiPage()));
    step(saveImage(multi, n, multiPage(PLACE_INSERT, 1)));
    step(saveImage(multi, k, multiPage(PLACE_REPLACE, 3)));
    DeletePageRequest second{multi.c_str(), 2};
    step(fltDeletePage(&second));
    DeletePageRequest last{multi.c_str(), -1};
    step(fltDeletePage(&last));
    DeletePageRequest missing{multi.c_str(), 9};
    step(fltDeletePage(&missing));
    for (std::uint32_t page = 1; page <= 3; ++page) seen.pages.push_back(seenOfPage(multi, page));
    return seen;
}

class ConcurrentCalls : public KernelResources {};

TEST_F(ConcurrentCalls, EveryThreadSeesWhatOneThreadAloneSees) {
    const std::vector<PageOfFile> pages = sharedPages();
    std::vector<Bytes> alone;
    for (const PageOfFile& p : pages) alone.push_back(seenOfPage(p.path, p.page));
    const EditsSeen editsAlone = editOwnFiles("alone");
    for (const Bytes& seen : alone) ASSERT_EQ(seen.at(0), 1) << "every shared page must load";
    ASSERT_EQ(std::count(editsAlone.codes.begin(), editsAlone.codes.end(), 1), 8) << "all but the last edit succeed";
    ASSERT_LT(editsAlone.codes.back(), 0) << "a page beyond the last is refused";

    const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 8u, 16u);
    constexpr int kRounds = 6;
    std::vector<std::string> failures(threads);
    std::latch start(static_cast<std::ptrdiff_t>(threads));
    std::vector<std::thread> running;
    for (unsigned t = 0; t < threads; ++t) {
        running.emplace_back([&, t] {
            start.arrive_and_wait();
            for (int round = 0; round < kRounds && failures[t].empty(); ++round) {
                // Each thread takes the shared pages in an order of its own.
                for (std::size_t i = 0; i < pages.size(); ++i) {
                    const std::size_t at = (i + t + static_cast<std::size_t>(round)) % pages.size();
                    if (seenOfPage(pages[at].path, pages[at].page) != alone[at])
                        failures[t] = "load of " + pages[at].path + " page " + std::to_string(pages[at].page);
                }
                if (editOwnFiles("thread" + std::to_string(t)) != editsAlone) failures[t] += " saves and edits";
            }
        });
    }
    for (std::thread& thread : running) thread.join();
    for (unsigned t = 0; t < threads; ++t) EXPECT_EQ(failures[t], "") << "thread " << t << " of " << threads;
}

// The same saves and edits with every save's rows packed by worker threads
// (3 each, batches of 2 rows): from several host threads at once, each
// thread's files are those of the rows packed inline on one thread.
TEST_F(ConcurrentCalls, SavesPackedByWorkersFromManyThreadsAreThoseOfTheInlinePath) {
    EditsSeen editsInline;
    {
        const ChosenSaveWorkers inlineRows(0, 0);
        editsInline = editOwnFiles("inline");
    }
    const ChosenSaveWorkers chosen(3, 2);
    constexpr unsigned kThreads = 6;
    std::vector<std::string> failures(kThreads);
    std::latch start(kThreads);
    std::vector<std::thread> running;
    for (unsigned t = 0; t < kThreads; ++t) {
        running.emplace_back([&, t] {
            start.arrive_and_wait();
            for (int round = 0; round < 3 && failures[t].empty(); ++round)
                if (editOwnFiles("workers" + std::to_string(t)) != editsInline) failures[t] = "saves and edits";
        });
    }
    for (std::thread& thread : running) thread.join();
    for (unsigned t = 0; t < kThreads; ++t) EXPECT_EQ(failures[t], "") << "thread " << t;
}

}  // namespace
}  // namespace ilbmtest
