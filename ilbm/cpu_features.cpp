#include "ilbm/cpu_features.h"

#include <atomic>
#include <cstdint>

#if defined(__i386__) && !defined(__SSE2__)
#include <cpuid.h>
#endif

namespace ilbm {

namespace {

bool askProcessor() {
#if defined(__x86_64__) || defined(__SSE2__)
    return true;
#elif defined(__i386__)
    // Leaf 1, EDX bit 26. Every system this target runs on saves the SSE
    // registers across task switches, so the processor's word suffices.
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    return __get_cpuid(1, &eax, &ebx, &ecx, &edx) != 0 && (edx & bit_SSE2) != 0;
#else
    return false;
#endif
}

bool askForAvx2() {
#if ILBM_AVX2_FORMS
    // The compiler's check asks the processor and, through xgetbv, whether
    // the system keeps the 256-bit registers across task switches.
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
#else
    return false;
#endif
}

// A constant of the machine, worked out on first use, since cpuid is slow
// and, under a hypervisor, a trap. Kept in a plain atomic word rather than
// a local static, whose guarded start needs the C++ runtime and, on some
// systems, a lock that outlives the module: threads that race here all
// store the same answer.
bool cached(std::atomic<std::int8_t>& answer, bool (*ask)()) {
    std::int8_t known = answer.load(std::memory_order_relaxed);
    if (known == 0) {
        known = ask() ? 2 : 1;
        answer.store(known, std::memory_order_relaxed);
    }
    return known == 2;
}

std::atomic<std::int8_t> sse2Answer{0};
std::atomic<std::int8_t> avx2Answer{0};

}  // namespace

bool cpuHasAvx2() { return cached(avx2Answer, askForAvx2); }

bool cpuHasSse2() { return cached(sse2Answer, askProcessor); }

}  // namespace ilbm
