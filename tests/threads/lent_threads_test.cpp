// The module starts no thread unless the host lends it some: a plain save
// runs on the caller's thread alone, every callback seeing the process as
// it was. A host that lends threads through the extension starts and joins
// each itself, and the file is byte for byte the plain one; threads it
// cannot start, or a record too short to hold them, leave a save that is
// only slower.
#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <thread>

#include "core/result_codes.h"
#include "kernel/kernel_control.h"
#include "tests/support/save_checks.h"

using namespace ilbm;

namespace ilbmtest {
namespace {

struct Lender {
    std::atomic<int> started{0}, joined{0};
    bool refuse = false;
};

std::int32_t HOST_CALL lendStart(void* host, FltThreadRun run, void* argument, void** thread) {
    auto& lender = *static_cast<Lender*>(host);
    if (lender.refuse) return 0;
    ++lender.started;
    *thread = new std::thread(run, argument);
    return 1;
}

void HOST_CALL lendJoin(void* host, void* thread) {
    auto* running = static_cast<std::thread*>(thread);
    running->join();
    delete running;
    ++static_cast<Lender*>(host)->joined;
}

class LentThreads : public KernelResources {
protected:
    // The image saved, with the threads the process ran at its busiest
    // callback.
    Bytes save(const TestImage& image, const FltExtension* extension, int* mostThreads = nullptr) {
        HostBitmap bitmap = makeBitmap(image.width, image.height, image.bitsPerPixel, image.values);
        TestHost host;
        host.colors = image.colors;
        host.countThreads = true;
        SaveOptions options;
        options.extension = extension;
        std::remove(path_.c_str());
        EXPECT_EQ(saveBitmap(path_, bitmap, host, options), FLT_SUCCESS);
        if (mostThreads != nullptr) *mostThreads = host.mostThreadsAtConvert;
        return readFile(path_);
    }

    const std::string path_ = tempPath("lent_threads.iff");
};

// Large enough that workers pay: over 1 MiB of plane data at both depths.
std::vector<TestImage> largeImages() { return {testImage(1024, 1024, 8, 71), testImage(1024, 512, 24, 72)}; }

TEST_F(LentThreads, APlainSaveRunsOnTheCallersThreadAlone) {
    for (const TestImage& image : largeImages()) {
        const int before = threadsNow();
        ASSERT_GT(before, 0) << "the threads of the process cannot be counted here";
        int most = 0;
        save(image, nullptr, &most);
        EXPECT_EQ(most, before) << image.bitsPerPixel << " bits: a thread of the module's ran beside a callback";
    }
}

TEST_F(LentThreads, TheHostStartsAndJoinsEveryWorkerAndTheFileIsThePlainOne) {
    for (const TestImage& image : largeImages()) {
        const Bytes plain = save(image, nullptr);
        Lender lender;
        const FltThreads threads{3, &lender, lendStart, lendJoin};
        const FltExtension extension{sizeof(FltExtension), FLT_EXTENSION_VERSION, &threads, nullptr, nullptr, nullptr};
        EXPECT_EQ(save(image, &extension), plain) << image.bitsPerPixel << " bits";
        EXPECT_EQ(lender.started.load(), 3) << image.bitsPerPixel << " bits";
        EXPECT_EQ(lender.joined.load(), lender.started.load());
    }
}

TEST_F(LentThreads, WhatTheHostCannotOrDoesNotLendLeavesThePlainFile) {
    const TestImage image = largeImages()[1];
    const Bytes plain = save(image, nullptr);
    Lender refusing;
    refusing.refuse = true;
    const FltThreads refused{4, &refusing, lendStart, lendJoin};
    Lender counting;
    const FltThreads lent{4, &counting, lendStart, lendJoin};
    const FltThreads none{0, &counting, lendStart, lendJoin};
    const FltThreads ownThreads{2, nullptr, nullptr, nullptr};
    struct Case {
        const char* what;
        FltExtension extension;
    } cases[] = {
        {"every start refused", {sizeof(FltExtension), FLT_EXTENSION_VERSION, &refused, nullptr, nullptr, nullptr}},
        {"no workers lent", {sizeof(FltExtension), FLT_EXTENSION_VERSION, &none, nullptr, nullptr, nullptr}},
        {"a record too short to hold the threads",
         {static_cast<std::uint32_t>(offsetof(FltExtension, threads)), FLT_EXTENSION_VERSION, &lent, nullptr, nullptr, nullptr}},
        {"a number and no start: the module's own threads",
         {sizeof(FltExtension), FLT_EXTENSION_VERSION, &ownThreads, nullptr, nullptr, nullptr}},
    };
    for (const Case& c : cases) EXPECT_EQ(save(image, &c.extension), plain) << c.what;
    EXPECT_EQ(counting.started.load(), 0) << "threads started where none were lent";
}

}  // namespace
}  // namespace ilbmtest
