// The stand-in kernel's heap blocks: every block it hands out is known until
// it is given back, in any order and however many are held at once, and a
// block it did not hand out, or one given back twice, stops the process.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <thread>
#include <vector>

#include "host/kernel_services.h"
#include "kernel/kernel_control.h"

namespace {

TEST(KernelBlocks, ManyHeldAtOnceAreGivenBackInAnyOrder) {
    std::mt19937 rng(7);
    const std::int32_t before = kctlLiveBlocks();
    for (const std::size_t held : {1u, 3u, 100u, 5000u, 40000u}) {
        std::vector<void*> blocks;
        for (std::size_t i = 0; i < held; ++i) {
            blocks.push_back(krnAlloc(static_cast<std::uint32_t>(rng() % 64)));
            ASSERT_NE(blocks.back(), nullptr);
        }
        EXPECT_EQ(kctlLiveBlocks(), before + static_cast<std::int32_t>(held));
        std::shuffle(blocks.begin(), blocks.end(), rng);
        // Half given back, as many taken again, then all given back: blocks
        // leave from the middle of the kernel's records as well as the end.
        const std::size_t half = held / 2;
        for (std::size_t i = 0; i < half; ++i) krnFree(blocks[i]);
        EXPECT_EQ(kctlLiveBlocks(), before + static_cast<std::int32_t>(held - half));
        for (std::size_t i = 0; i < half; ++i) blocks[i] = krnAlloc(16);
        std::shuffle(blocks.begin(), blocks.end(), rng);
        for (void* block : blocks) krnFree(block);
        EXPECT_EQ(kctlLiveBlocks(), before) << held << " blocks held";
    }
}

// Each thread keeps its blocks apart from the others'; a block taken on one
// thread and given back on another is still found, and only once.
TEST(KernelBlocks, BlocksGivenBackByAnotherThreadAreFound) {
    const std::int32_t before = kctlLiveBlocks();
    constexpr int kThreads = 6, kEach = 500;
    std::vector<std::vector<void*>> taken(kThreads);
    {
        std::vector<std::thread> takers;
        for (int t = 0; t < kThreads; ++t)
            takers.emplace_back([&taken, t] {
                for (int i = 0; i < kEach; ++i) taken[t].push_back(krnAlloc(static_cast<std::uint32_t>(8 + i % 32)));
            });
        for (std::thread& t : takers) t.join();
    }
    EXPECT_EQ(kctlLiveBlocks(), before + kThreads * kEach);
    {
        // Thread t gives back what thread t + 1 took; this thread, which took
        // none, gives back the first thread's last block.
        void* last = taken[0].back();
        taken[0].pop_back();
        krnFree(last);
        std::vector<std::thread> givers;
        for (int t = 0; t < kThreads; ++t)
            givers.emplace_back([&taken, t] {
                for (void* block : taken[(t + 1) % kThreads]) krnFree(block);
            });
        for (std::thread& t : givers) t.join();
    }
    EXPECT_EQ(kctlLiveBlocks(), before);
}

TEST(KernelBlocksDeathTest, AForeignOrTwiceFreedBlockStopsTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    std::vector<void*> held;
    for (int i = 0; i < 1000; ++i) held.push_back(krnAlloc(8));
    int notTheKernels = 0;
    EXPECT_DEATH(krnFree(&notTheKernels), "");
    void* block = krnAlloc(8);
    krnFree(block);
    EXPECT_DEATH(krnFree(block), "");
    for (void* b : held) krnFree(b);
}

}  // namespace
