#include "ilbm/cpu_features.h"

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

}  // namespace

bool cpuHasAvx2() {
    static const bool has = askForAvx2();
    return has;
}

bool cpuHasSse2() {
    // A constant of the machine: worked out on first use (the initialisation
    // of a local static is thread-safe), since cpuid is slow and, under a
    // hypervisor, a trap.
    static const bool has = askProcessor();
    return has;
}

}  // namespace ilbm
