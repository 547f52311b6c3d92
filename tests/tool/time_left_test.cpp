// The batch's time-left estimate: each file's time fitted as a + b x its
// size over the files done, the files left costed so and shared by the
// jobs; noise that makes either part negative falls back on the other alone.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tool/commands/time_left.h"

namespace {

struct Done {
    std::uint64_t size;
    double seconds;
};

struct Case {
    const char* what;
    std::vector<Done> done;
    double filesLeft, bytesLeft, jobs;
    double expected;
};

TEST(TimeLeft, CostsTheFilesLeftByTheFitOfThoseDone) {
    const Case cases[] = {
        {"nothing done yet", {}, 10, 1e6, 4, -1},
        {"time = 0.01 s + 1 us a byte", {{1000, 0.011}, {5000, 0.015}, {20000, 0.03}}, 10, 30000, 2, (0.1 + 0.03) / 2},
        {"many small files left cost their opening", {{1000000, 1.01}, {2000000, 2.01}}, 1000, 1000, 1, 10.001},
        {"one size only: a time a file", {{4096, 0.2}, {4096, 0.2}}, 5, 1e6, 1, 1.0},
        {"larger files faster (noise): a time a file", {{1000, 0.5}, {2000, 0.1}}, 4, 99999, 2, 0.6},
        {"a negative time a file (noise): a time a byte", {{1000, 0.001}, {2000, 0.1}}, 1, 3000, 1, 3000 * 0.0505 / 1500},
    };
    for (const Case& c : cases) {
        ilbmtool::TimeLeft left;
        for (const Done& d : c.done) left.add(d.size, d.seconds);
        EXPECT_NEAR(left.estimate(c.filesLeft, c.bytesLeft, c.jobs), c.expected, 1e-9 + 1e-6 * std::abs(c.expected)) << c.what;
    }
}

}  // namespace
