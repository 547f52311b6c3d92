// What the processor offers beyond the build's baseline. The 32-bit target
// is built for every x86 processor, so its vector forms are compiled with
// SSE2 enabled for themselves alone and run only where the processor has
// it; x86-64 always has SSE2.
#pragma once

#if defined(__x86_64__) || defined(__i386__)
#define ILBM_SSE2_FORMS 1
// On the functions that use SSE2 and on nothing else: SSE2_FUNCTION on the
// helpers inlined into the forms, SSE2_ENTRY on the forms themselves,
// which baseline code calls. The 32-bit Windows stack is 4-byte aligned
// only, and the 16-byte values an SSE2 form keeps on its stack need 16, so
// there each form aligns its own frame.
#define SSE2_FUNCTION __attribute__((target("sse2")))
#if defined(__i386__)
#define SSE2_ENTRY __attribute__((target("sse2"), force_align_arg_pointer))
#else
#define SSE2_ENTRY __attribute__((target("sse2")))
#endif
#else
#define ILBM_SSE2_FORMS 0
#endif

// AVX2 forms only on x86-64, where the module is built for the build
// machine's kind and a processor without AVX2 still runs the SSE2 forms:
// AVX2_FUNCTION on them and the helpers they inline, nothing else.
#if defined(__x86_64__)
#define ILBM_AVX2_FORMS 1
#define AVX2_FUNCTION __attribute__((target("avx2")))
#else
#define ILBM_AVX2_FORMS 0
#endif

namespace ilbm {

// Whether the SSE2 forms may run here. Asked once per process, the answer
// kept; safe from any number of threads.
bool cpuHasSse2();
// Whether the AVX2 forms may run here: the processor has AVX2 and the
// system saves its registers. Asked once, like cpuHasSse2().
bool cpuHasAvx2();

}  // namespace ilbm
