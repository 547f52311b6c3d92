// The module as a host that loads a filter per file finds it: loaded with
// dlopen, used for a save and a load, unloaded, a thousand times over. It
// must leave nothing behind (the heap as it was, give or take the
// loader's own bookkeeping), start no thread and ask nothing of the C++
// runtime. This host knows only the host records and the entry points'
// names; it links the stand-in kernel, as a host links its own.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <malloc.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "host/entry_points.h"
#include "kernel/kernel_control.h"

namespace {

struct Pixels {
    std::int32_t width = 64, height = 48;
    std::vector<std::uint8_t> rows = std::vector<std::uint8_t>(64 * 48);
    std::vector<std::uint8_t> buffer = std::vector<std::uint8_t>(64);
    HostColorTable table{};
    std::uint32_t loadedSum = 0;
};

std::int32_t HOST_CALL begin(BitmapDescriptor*, HostValue*, std::int32_t, std::uint32_t*, std::uint8_t** rowBuffer,
                             std::int32_t, HostValue value14, HostValue, HostColorTable** colorTable) {
    auto& pixels = *reinterpret_cast<Pixels*>(value14);
    *rowBuffer = pixels.buffer.data();
    *colorTable = &pixels.table;
    return 1;
}

std::int32_t HOST_CALL convert(BitmapDescriptor*, HostValue, std::uint8_t* rowBuffer, std::int32_t firstRow,
                               std::int32_t, std::uint32_t, HostValue value14, HostValue, HostColorTable*) {
    auto& pixels = *reinterpret_cast<Pixels*>(value14);
    std::memcpy(rowBuffer, &pixels.rows[static_cast<std::size_t>(firstRow) * 64], 64);
    return 1;
}

std::int32_t HOST_CALL end(BitmapDescriptor*, HostValue*, std::uint32_t*, std::uint8_t**, HostColorTable**) {
    return 1;
}

std::int32_t HOST_CALL band(HostValue first, BitmapDescriptor*, std::uint8_t* rows, std::int32_t, std::int32_t,
                            std::int32_t count, HostValue) {
    auto& pixels = *reinterpret_cast<Pixels*>(first);
    for (std::int32_t i = 0; i < 64 * count; ++i) pixels.loadedSum += rows[i];
    return 1;
}

class Guest : public ::testing::Test {
protected:
    // One cycle: load the module, save an image and load it back, unload.
    void cycle(Pixels& pixels) {
        void* module = dlopen(ILBM_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(module, nullptr) << dlerror();
        auto* save = reinterpret_cast<decltype(&fltSave)>(dlsym(module, "fltSave"));
        auto* load = reinterpret_cast<decltype(&fltLoad)>(dlsym(module, "fltLoad"));
        ASSERT_TRUE(save != nullptr && load != nullptr);

        BitmapDescriptor bitmap{};
        bitmap.width = pixels.width;
        bitmap.height = pixels.height;
        bitmap.bitsPerPixel = 8;
        SaveRequest request{};
        request.fileName = path_.c_str();
        request.bitmap = &bitmap;
        request.bitsPerPixel = 8;
        request.formatId = FMT_ILBM;
        request.value14 = reinterpret_cast<HostValue>(&pixels);
        setSaveRequestCallbacks(request, begin, end, convert);
        ASSERT_EQ(save(&request), 1);

        BitmapDescriptor loaded{};
        LoadRequest loadRequest = loadRequestFor(path_.c_str(), &loaded, band, reinterpret_cast<HostValue>(&pixels));
        ASSERT_EQ(load(&loadRequest), 1);
        kctlFreePalette(loaded.palette);  // the host's, once loaded
        ASSERT_EQ(dlclose(module), 0);
    }

    const std::string path_ = (std::filesystem::temp_directory_path() / "ilbm_guest_unload.iff").string();
};

TEST_F(Guest, AThousandLoadsAndUnloadsLeaveTheHeapAsItWas) {
#if ILBM_SANITIZED
    GTEST_SKIP() << "the sanitizers' allocators keep memory of their own";
#endif
    Pixels pixels;
    for (std::size_t i = 0; i < pixels.rows.size(); ++i) pixels.rows[i] = static_cast<std::uint8_t>(i * 7 / 5);
    // The first cycles warm the loader's caches and the kernel's tables.
    for (int i = 0; i < 3; ++i) cycle(pixels);
    const std::size_t before = mallinfo2().uordblks;
    const std::int32_t handles = kctlOpenHandles();
    for (int i = 0; i < 1000; ++i) cycle(pixels);
    const std::size_t after = mallinfo2().uordblks;
    std::printf("1,000 cycles: heap in use %zu -> %zu bytes, kernel handles %d -> %d\n", before, after, handles,
                kctlOpenHandles());
    EXPECT_LT(after > before ? after - before : 0, 64u * 1024) << "bytes of heap kept over 1,000 cycles";
    EXPECT_EQ(kctlOpenHandles(), handles) << "kernel handles kept";
    std::remove(path_.c_str());
}

TEST_F(Guest, TheModuleAsksNothingOfTheCxxRuntimeOrTheHeap) {
#if ILBM_SANITIZED
    GTEST_SKIP() << "a sanitized module takes its runtime's allocator and checks";
#endif
    // Undefined symbols the module takes from others: the kernel's, the C
    // library's memory and string helpers, POSIX threads for a host that
    // lends threads. Nothing allocates, nothing throws.
    const std::string command = "nm -D --undefined-only '" + std::string(ILBM_MODULE_PATH) + "'";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string all;
    char line[512];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        // Every shared library's own finaliser hook, from the system's start files.
        if (std::strstr(line, " __cxa_finalize") == nullptr) all += line;
    }
    ASSERT_EQ(pclose(pipe), 0);
    ASSERT_NE(all.find("krnAlloc"), std::string::npos) << all;
    for (const char* forbidden : {"malloc", "calloc", "realloc", "free@", "_Znw", "_Zdl", "__cxa_", "_Unwind_",
                                  "__gxx_personality", "_ZSt", "abort", "fopen", "open@", "get_nprocs", "sysconf"}) {
        EXPECT_EQ(all.find(forbidden), std::string::npos) << "the module imports " << forbidden << ":\n" << all;
    }
}

}  // namespace
