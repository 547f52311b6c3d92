#include "fuzz/fuzz_support.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include <cstring>

#include "core/result_codes.h"
#include "host/entry_points.h"
#include "host/kernel_services.h"
#include "kernel/kernel_control.h"

using namespace ilbm;

namespace fuzzsupport {

KernelCounts kernelCounts() { return {kctlLiveBlocks(), kctlOpenHandles(), kctlLivePalettes()}; }

void fail(const char* what) {
    std::fprintf(stderr, "fuzz invariant broken: %s\n", what);
    std::abort();
}

void requireNoLeak(const KernelCounts& before, const char* where) {
    const KernelCounts now = kernelCounts();
    if (now.blocks == before.blocks && now.handles == before.handles && now.palettes == before.palettes) return;
    std::fprintf(stderr, "kernel resources leaked by %s: blocks %d -> %d, handles %d -> %d, palettes %d -> %d\n",
                 where, before.blocks, now.blocks, before.handles, now.handles, before.palettes, now.palettes);
    std::abort();
}

bool describePage(std::int32_t file, std::uint32_t page, FileInfo& info) {
    InfoRequest request{};
    request.file = file;
    request.info = &info;
    request.page = page;
    if (fltInfo(&request) != FLT_SUCCESS) return false;
    if (info.pageCount < 1 || info.pageNumber < 1 || info.pageNumber > static_cast<std::uint32_t>(info.pageCount))
        fail("page number outside the pages counted");
    if (info.width < 0 || info.width > 64000 || info.height < 0 || info.height > 64000)
        fail("size past the accepted bounds");
    if (std::memchr(info.compressionName, 0, sizeof info.compressionName) == nullptr)
        fail("compression name not terminated");
    return true;
}

const std::string& writeScratch(const std::uint8_t* data, std::size_t size) {
    static const std::string path = [] {
        const char* dir = std::getenv("TMPDIR");
        static std::string made = std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/ilbm-fuzz-" +
                                  std::to_string(getpid()) + ".iff";
        std::atexit([] { std::remove(made.c_str()); });
        return made;
    }();
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) fail("cannot write the scratch file");
    if (size > 0 && std::fwrite(data, 1, size, f) != size) fail("cannot write the scratch file");
    std::fclose(f);
    return path;
}

std::int32_t scratchHandle(const std::uint8_t* data, std::size_t size) {
    static std::int32_t handle = -1;
    if (handle < 0) {
        handle = krnOpen(writeScratch(data, size).c_str(), KRN_O_UNTRANSLATED | KRN_O_READWRITE, KRN_PERM_WRITE);
        if (handle < 0) fail("cannot open the scratch file");
    } else {
        const auto count = static_cast<std::int32_t>(size);
        if (krnSeek(handle, 0, KRN_SEEK_SET) != 0 || (count > 0 && krnWrite(handle, data, count) != count) ||
            krnWrite(handle, data, 0) != 0)
            fail("cannot write the scratch file");
    }
    if (krnSeek(handle, 0, KRN_SEEK_SET) != 0) fail("cannot seek in the scratch file");
    return handle;
}

}  // namespace fuzzsupport
