// The internal checks (ilbm/checks.h): on in Debug and sanitizer builds,
// where a failed one names its line and stops the process; compiled out
// in a release build.
#include <gtest/gtest.h>

#include "ilbm/checks.h"
namespace {

#if !defined(NDEBUG) || defined(__SANITIZE_ADDRESS__)
constexpr bool kChecksExpected = true;
#else
constexpr bool kChecksExpected = false;
#endif

#ifdef ILBM_CHECKS
constexpr bool kChecksOn = true;
#else
constexpr bool kChecksOn = false;
#endif

}  // namespace

TEST(InternalChecks, OnInDebugAndSanitizerBuilds) {
    EXPECT_TRUE(kChecksOn || !kChecksExpected);
}

TEST(InternalChecks, AFailedCheckStopsAtItsLine) {
    if (!kChecksOn) GTEST_SKIP() << "the checks are compiled out in this build";
    int evaluated = 0;
    ILBM_CHECK(++evaluated == 1);
    EXPECT_EQ(evaluated, 1);
    EXPECT_DEATH(ILBM_CHECK(evaluated == 2), "checks_test\\.cpp:[0-9]+: internal check failed: evaluated == 2");
}
