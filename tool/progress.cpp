#include "tool/progress.h"

#include <unistd.h>

#include <cstdio>

namespace ilbmtool {

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kQuietStart = std::chrono::milliseconds(400);
constexpr auto kRedrawEvery = std::chrono::milliseconds(100);

void draw(Progress& p, std::int32_t rowsDone, std::int32_t rows) {
    const auto now = Clock::now();
    if (now - p.start < kQuietStart) return;
    if (p.drawn && now - p.lastDrawn < kRedrawEvery) return;
    p.lastDrawn = now;
    p.drawn = true;
    std::string line = "[" + std::to_string(p.item) + "/" + std::to_string(p.total) + "] " + p.label;
    if (rows > 0) line += " " + std::to_string(static_cast<long long>(rowsDone) * 100 / rows) + "%";
    if (line.size() > 78) line = "..." + line.substr(line.size() - 75);
    std::fprintf(stderr, "\r\033[K%s", line.c_str());
    std::fflush(stderr);
}

}  // namespace

Progress startProgress(std::int32_t total) {
    Progress p;
    p.enabled = total > 0 && ::isatty(STDERR_FILENO) == 1;
    p.total = total;
    p.start = Clock::now();
    return p;
}

void progressItem(Progress& p, std::int32_t item, const std::string& label) {
    if (!p.enabled) return;
    p.item = item;
    p.label = label;
    draw(p, 0, 0);
}

void progressRows(Progress& p, std::int32_t rowsDone, std::int32_t rows) {
    if (!p.enabled) return;
    draw(p, rowsDone, rows);
}

void endProgress(Progress& p) {
    if (p.enabled && p.drawn) {
        std::fprintf(stderr, "\r\033[K");
        std::fflush(stderr);
    }
    p.drawn = false;
}

}  // namespace ilbmtool
