#include "tests/sweep/sweep_totals.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "core/result_codes.h"

using namespace ilbm;

namespace ilbmtest {

namespace {

SweepCounts totals, atTestStart;

// Records each test's share as properties and prints the totals once all
// tests of the binary have run.
class TotalsListener : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override { atTestStart = totals; }
    void OnTestEnd(const ::testing::TestInfo&) override {
        if (totals.runs == atTestStart.runs) return;
        ::testing::Test::RecordProperty("sweep_runs", std::to_string(totals.runs - atTestStart.runs));
        ::testing::Test::RecordProperty("sweep_faults_injected", std::to_string(totals.injected - atTestStart.injected));
        ::testing::Test::RecordProperty("sweep_leaks", std::to_string(totals.leaks - atTestStart.leaks));
    }
    void OnTestProgramEnd(const ::testing::UnitTest&) override {
        std::printf("fault sweeps: %ld runs, %ld faults injected, %ld failure codes returned, %ld leaks found\n",
                    totals.runs, totals.injected, totals.failed, totals.leaks);
    }
};

// Set up before main runs the tests (gtest_main initialises first, then
// runs; listeners added at static initialisation are kept).
const bool listening = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new TotalsListener);
    return true;
}();

}  // namespace

LiveResources liveResources() { return {kctlLiveBlocks(), kctlOpenHandles(), kctlLivePalettes()}; }

long countRun(KctlService service, std::int32_t nth, std::int32_t result, const LiveResources& before) {
    const LiveResources now = liveResources();
    const long left = std::labs(now.blocks - before.blocks) + std::labs(now.handles - before.handles) +
                      std::labs(now.palettes - before.palettes);
    ++totals.runs;
    if (kctlCalls(service) >= nth) ++totals.injected;
    if (result != FLT_SUCCESS) ++totals.failed;
    totals.leaks += left;
    return left;
}

const SweepCounts& sweepTotals() { return totals; }

}  // namespace ilbmtest
