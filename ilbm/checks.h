// Checks of internal arguments that the code's speed rests on (not of
// input: bad input gets a result code). They are on in Debug and sanitizer
// builds and wherever ILBM_CHECKS is defined (the fuzz build), and compile
// to nothing otherwise. A failed check names its file, line and condition
// and stops the process at once, so a fuzzer keeps the input.
#pragma once
#include <cstdio>
#include <cstdlib>

namespace ilbm {

#if !defined(ILBM_CHECKS) && !defined(NDEBUG)
#define ILBM_CHECKS 1
#endif
#if !defined(ILBM_CHECKS) && defined(__SANITIZE_ADDRESS__)
#define ILBM_CHECKS 1
#endif
#if !defined(ILBM_CHECKS) && defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(undefined_behavior_sanitizer)
#define ILBM_CHECKS 1
#endif
#endif

#ifdef ILBM_CHECKS
[[noreturn]] inline void checkFailed(const char* condition, const char* file, int line) {
    std::fprintf(stderr, "%s:%d: internal check failed: %s\n", file, line, condition);
    std::fflush(stderr);
    std::abort();
}
#define ILBM_CHECK(condition) ((condition) ? static_cast<void>(0) : ::ilbm::checkFailed(#condition, __FILE__, __LINE__))
#else
#define ILBM_CHECK(condition) static_cast<void>(0)
#endif

}  // namespace ilbm
