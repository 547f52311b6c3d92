#include "fuzz/fuzz_support.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "kernel/kernel_control.h"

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

}  // namespace fuzzsupport
