// Handles of one file in many threads at once: each thread writes and reads
// back a region of its own through a handle of its own, while the others'
// writes reach its buffer, which also holds their regions. Every read must
// give what the thread last wrote there; once all have written, each handle
// must read the whole file as the threads left it, and so must the file.
#include <gtest/gtest.h>

#include <algorithm>
#include <latch>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "host/kernel_services.h"
#include "kernel/kernel_control.h"
#include "tests/support/ilbm_builder.h"

namespace {

using ilbmtest::Bytes;

constexpr std::int32_t kRegion = 40000;  // several regions to a read buffer

TEST(SharedFile, EveryThreadReadsBackItsOwnWritesWhileTheOthersWrite) {
    const int threads = 12;
    Bytes initial(static_cast<std::size_t>(kRegion) * threads);
    for (std::size_t i = 0; i < initial.size(); ++i) initial[i] = static_cast<std::uint8_t>(i * 7);
    const std::string path = ilbmtest::writeTemp(initial, "shared.bin");
    const std::int32_t handlesBefore = kctlOpenHandles();

    std::vector<Bytes> regions(static_cast<std::size_t>(threads));
    std::vector<std::string> failures(static_cast<std::size_t>(threads));
    std::vector<Bytes> seenAtEnd(static_cast<std::size_t>(threads));
    std::latch start(threads);
    std::latch written(threads);
    std::vector<std::thread> running;
    for (int t = 0; t < threads; ++t) {
        running.emplace_back([&, t] {
            Bytes& mine = regions[static_cast<std::size_t>(t)];
            mine.assign(initial.begin() + t * kRegion, initial.begin() + (t + 1) * kRegion);
            std::string& failure = failures[static_cast<std::size_t>(t)];
            const std::int32_t base = t * kRegion;
            std::mt19937 rng(static_cast<unsigned>(t) + 1);
            const std::int32_t file =
                krnOpen(path.c_str(), KRN_O_UNTRANSLATED | KRN_O_READWRITE, KRN_PERM_READ | KRN_PERM_WRITE);
            start.arrive_and_wait();
            if (file < 0) {
                failure = "cannot open";
                written.count_down();
                return;
            }
            for (int step = 0; step < 300 && failure.empty(); ++step) {
                const auto at = static_cast<std::int32_t>(rng() % (kRegion - 1));
                const auto count = static_cast<std::int32_t>(1 + rng() % std::min<std::uint32_t>(3000, kRegion - at));
                if (step % 2 == 0) {
                    Bytes data(static_cast<std::size_t>(count));
                    for (auto& b : data) b = static_cast<std::uint8_t>(rng());
                    if (krnSeek(file, base + at, KRN_SEEK_SET) != base + at ||
                        krnWrite(file, data.data(), count) != count) {
                        failure = "write failed at step " + std::to_string(step);
                    }
                    std::copy(data.begin(), data.end(), mine.begin() + at);
                } else {
                    Bytes got(static_cast<std::size_t>(count));
                    if (krnSeek(file, base + at, KRN_SEEK_SET) != base + at ||
                        krnRead(file, got.data(), count) != count ||
                        !std::equal(got.begin(), got.end(), mine.begin() + at)) {
                        failure = "read back wrong at step " + std::to_string(step);
                    }
                }
            }
            // The others' writes must have reached this handle's buffer.
            written.arrive_and_wait();
            Bytes& seen = seenAtEnd[static_cast<std::size_t>(t)];
            seen.resize(initial.size());
            const auto size = static_cast<std::int32_t>(seen.size());
            std::int32_t got = krnSeek(file, 0, KRN_SEEK_SET) == 0 ? 0 : -1;
            while (got >= 0 && got < size) {
                const std::int32_t n = krnRead(file, seen.data() + got, std::min(1000, size - got));
                if (n <= 0) break;
                got += n;
            }
            seen.resize(static_cast<std::size_t>(std::max(got, 0)));
            krnClose(file);
        });
    }
    for (std::thread& thread : running) thread.join();
    for (int t = 0; t < threads; ++t) EXPECT_EQ(failures[static_cast<std::size_t>(t)], "") << "thread " << t;
    Bytes want;
    for (const Bytes& region : regions) want.insert(want.end(), region.begin(), region.end());
    for (int t = 0; t < threads; ++t) EXPECT_TRUE(seenAtEnd[static_cast<std::size_t>(t)] == want) << "thread " << t;
    EXPECT_EQ(ilbmtest::readFile(path), want);
    EXPECT_EQ(kctlOpenHandles(), handlesBefore);
}

}  // namespace
