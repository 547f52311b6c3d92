#include "tool/base/progress.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tool/base/terminal_text.h"

namespace ilbmtool {

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kQuietStart = std::chrono::milliseconds(400);
constexpr auto kRedrawEvery = std::chrono::milliseconds(100);

// Whether the line is due: not in the first moments, and not more often
// than the eye follows.
bool due(Progress& p, Clock::time_point now) {
    if (now - p.start < kQuietStart) return false;
    if (p.drawn && now - p.lastDrawn < kRedrawEvery) return false;
    p.lastDrawn = now;
    p.drawn = true;
    return true;
}

void show(std::string line) {
    line = terminalSafe(line);
    if (line.size() > 78) line = "..." + line.substr(line.size() - 75);
    std::fprintf(stderr, "\r\033[K%s", line.c_str());
    std::fflush(stderr);
}

void draw(Progress& p, std::int32_t rowsDone, std::int32_t rows) {
    if (!due(p, Clock::now())) return;
    std::string line = "[" + std::to_string(p.item) + "/" + std::to_string(p.total) + "] " + p.label;
    if (rows > 0) line += " " + std::to_string(static_cast<long long>(rowsDone) * 100 / rows) + "%";
    show(line);
}

}  // namespace

Progress startProgress(std::int32_t total) {
    Progress p;
    // A terminal that cannot move back along its line would pile the line up.
    const char* term = std::getenv("TERM");
    p.enabled = total > 0 && ::isatty(STDERR_FILENO) == 1 && !(term != nullptr && std::strcmp(term, "dumb") == 0);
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

void progressFiles(Progress& p, std::int32_t done, double secondsLeft) {
    if (!p.enabled) return;
    const auto now = Clock::now();
    if (!due(p, now)) return;
    const double seconds = std::chrono::duration<double>(now - p.start).count();
    const double rate = done / seconds;
    char text[96];
    if (done > 0 && secondsLeft >= 0) {
        std::snprintf(text, sizeof text, "[%d/%d] %.0f files/s, %.0f s left", done, p.total, rate, secondsLeft);
    } else {
        std::snprintf(text, sizeof text, "[0/%d]", p.total);
    }
    show(text);
}

void endProgress(Progress& p) {
    if (p.enabled && p.drawn) {
        std::fprintf(stderr, "\r\033[K");
        std::fflush(stderr);
    }
    p.drawn = false;
}

}  // namespace ilbmtool
