// The colour cycling a page's chunks describe (CRNG, CCRT, DRNG), and the
// colour map it shows a given time after it starts.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "tool/module/ilbm_host.h"
#include "tool/base/picture.h"

namespace ilbmtool {

struct CycleRange {
    std::string chunk;                // "CRNG", "CCRT" or "DRNG"
    std::uint32_t low = 0, high = 0;  // first and last register (DRNG: cell)
    std::int32_t rate = 0;            // as stored: CRNG, DRNG (16384 is 60 steps a second)
    std::uint32_t seconds = 0, microseconds = 0;  // CCRT: the time between steps
    double stepsPerSecond = 0;
    bool reverse = false;             // colours move down the range, not up
    bool active = false;
    // DRNG: the cells of the range in order, each a register (`reg` >= 0)
    // or a colour of its own.
    struct Cell {
        std::uint32_t cell = 0;
        std::int32_t reg = -1;
        Rgb8 colour;
    };
    std::vector<Cell> cells;
};

// The ranges of the page's chunks in file order; chunks too short for
// their record are left out.
std::vector<CycleRange> cycleRanges(const PageExtras& extras);

// Whether any range moves: active, at a rate above 0, over more than one
// colour.
bool anyRangeMoves(const std::vector<CycleRange>& ranges);

// The colour map `seconds` after cycling starts: each active range turned
// by the steps it takes in that time, in file order. Registers in no
// active range keep their colours.
std::vector<Rgb8> cycledColours(const std::vector<Rgb8>& colours, const std::vector<CycleRange>& ranges,
                                double seconds);

}  // namespace ilbmtool
