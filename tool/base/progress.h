// A progress line on standard error for batches that take more than a
// moment, drawn only when standard error is a terminal (not TERM=dumb).
#pragma once
#include <chrono>
#include <cstdint>
#include <string>

namespace ilbmtool {

struct Progress {
    bool enabled = false;
    std::int32_t total = 0;
    std::int32_t item = 0;  // 1-based item being worked on
    std::string label;
    std::chrono::steady_clock::time_point start;
    std::chrono::steady_clock::time_point lastDrawn;
    bool drawn = false;
};

Progress startProgress(std::int32_t total);
// Work on item `item` (1-based) of the batch begins.
void progressItem(Progress& progress, std::int32_t item, const std::string& label);
// Rows of the current item done so far, for a line that moves within a big page.
void progressRows(Progress& progress, std::int32_t rowsDone, std::int32_t rows);
// Files of a batch done so far, with the rate and the time left (in
// seconds; negative while not yet known); the line is not drawn for the
// item or rows then.
void progressFiles(Progress& progress, std::int32_t done, double secondsLeft);
// Clears the line before the tool writes its own output or ends.
void endProgress(Progress& progress);

}  // namespace ilbmtool
