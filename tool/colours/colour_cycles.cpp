#include "tool/colours/colour_cycles.h"

#include <cmath>

namespace ilbmtool {

namespace {

std::uint32_t be16(const std::vector<std::uint8_t>& d, std::size_t at) {
    return static_cast<std::uint32_t>(d[at]) << 8 | d[at + 1];
}
std::uint32_t be32(const std::vector<std::uint8_t>& d, std::size_t at) { return be16(d, at) << 16 | be16(d, at + 2); }
std::int32_t signed16(const std::vector<std::uint8_t>& d, std::size_t at) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(be16(d, at)));
}

constexpr double kStepsPerRateUnit = 60.0 / 16384.0;

// CRange: pad, rate, flags (1 active, 2 reverse), low, high.
bool crng(const StoredChunk& c, CycleRange& r) {
    if (c.data.size() < 8) return false;
    r.chunk = "CRNG";
    r.rate = signed16(c.data, 2);
    const std::uint32_t flags = be16(c.data, 4);
    r.active = (flags & 1u) != 0;
    r.reverse = (flags & 2u) != 0;
    r.low = c.data[6];
    r.high = c.data[7];
    r.stepsPerSecond = r.rate > 0 ? r.rate * kStepsPerRateUnit : 0;
    return true;
}

// CycleInfo: direction (0 none, 1 up, -1 down), start, end, seconds and
// microseconds between steps, pad.
bool ccrt(const StoredChunk& c, CycleRange& r) {
    if (c.data.size() < 12) return false;
    r.chunk = "CCRT";
    const std::int32_t direction = signed16(c.data, 0);
    r.active = direction != 0;
    r.reverse = direction < 0;
    r.low = c.data[2];
    r.high = c.data[3];
    r.seconds = be32(c.data, 4);
    r.microseconds = be32(c.data, 8);
    const double interval = r.seconds + r.microseconds / 1e6;
    r.stepsPerSecond = interval > 0 ? 1.0 / interval : 0;
    return true;
}

// DRange: min and max cell, rate, flags (1 active), then `ntrue` true
// colour cells (cell, r, g, b) and `nregs` register cells (cell, index).
bool drng(const StoredChunk& c, CycleRange& r) {
    if (c.data.size() < 8) return false;
    r.chunk = "DRNG";
    r.low = c.data[0];
    r.high = c.data[1];
    r.rate = signed16(c.data, 2);
    r.active = (be16(c.data, 4) & 1u) != 0;
    r.stepsPerSecond = r.rate > 0 ? r.rate * kStepsPerRateUnit : 0;
    const std::size_t colours = c.data[6], registers = c.data[7];
    if (c.data.size() < 8 + 4 * colours + 2 * registers) return false;
    std::size_t at = 8;
    for (std::size_t i = 0; i < colours; ++i, at += 4)
        r.cells.push_back({c.data[at], -1, {c.data[at + 1], c.data[at + 2], c.data[at + 3]}});
    for (std::size_t i = 0; i < registers; ++i, at += 2) r.cells.push_back({c.data[at], c.data[at + 1], {}});
    // In cell order; a cell given twice keeps its first.
    std::vector<CycleRange::Cell> ordered;
    for (std::uint32_t cell = r.low; cell <= r.high; ++cell)
        for (const CycleRange::Cell& k : r.cells)
            if (k.cell == cell) {
                ordered.push_back(k);
                break;
            }
    r.cells = ordered;
    return true;
}

bool moves(const CycleRange& r) {
    if (!r.active || r.stepsPerSecond <= 0) return false;
    if (r.chunk == "DRNG") return r.cells.size() > 1;
    return r.high > r.low;
}

}  // namespace

std::vector<CycleRange> cycleRanges(const PageExtras& extras) {
    std::vector<CycleRange> ranges;
    for (const StoredChunk& c : extras.chunks) {
        CycleRange r;
        const bool parsed = c.id == fltChunkId("CRNG")   ? crng(c, r)
                            : c.id == fltChunkId("CCRT") ? ccrt(c, r)
                            : c.id == fltChunkId("DRNG") ? drng(c, r)
                                                         : false;
        if (parsed) ranges.push_back(r);
    }
    return ranges;
}

bool anyRangeMoves(const std::vector<CycleRange>& ranges) {
    for (const CycleRange& r : ranges)
        if (moves(r)) return true;
    return false;
}

std::vector<Rgb8> cycledColours(const std::vector<Rgb8>& colours, const std::vector<CycleRange>& ranges,
                                double seconds) {
    std::vector<Rgb8> out = colours;
    for (const CycleRange& r : ranges) {
        if (!moves(r)) continue;
        const auto steps = static_cast<std::int64_t>(std::floor(seconds * r.stepsPerSecond + 1e-9));
        if (r.chunk == "DRNG") {
            // The cells' colours (a register's as it stands) turn round the
            // cells; each register shows the colour now in its cell.
            const auto n = static_cast<std::int64_t>(r.cells.size());
            std::vector<Rgb8> ring;
            for (const CycleRange::Cell& k : r.cells)
                ring.push_back(k.reg >= 0 ? (static_cast<std::size_t>(k.reg) < out.size() ? out[static_cast<std::size_t>(k.reg)] : Rgb8{})
                                          : k.colour);
            for (std::int64_t i = 0; i < n; ++i) {
                const std::int32_t reg = r.cells[static_cast<std::size_t>(i)].reg;
                if (reg < 0 || static_cast<std::size_t>(reg) >= out.size()) continue;
                out[static_cast<std::size_t>(reg)] = ring[static_cast<std::size_t>(((i - steps) % n + n) % n)];
            }
            continue;
        }
        if (r.high >= out.size()) continue;  // a range past the map moves nothing it could show
        const auto n = static_cast<std::int64_t>(r.high - r.low + 1);
        // Up the range: the colour in each register moves to the next, the
        // highest's round to the lowest.
        const std::int64_t shift = r.reverse ? -steps : steps;
        const std::vector<Rgb8> before(out.begin() + r.low, out.begin() + r.high + 1);
        for (std::int64_t j = 0; j < n; ++j)
            out[r.low + static_cast<std::size_t>(j)] = before[static_cast<std::size_t>(((j - shift) % n + n) % n)];
    }
    return out;
}

}  // namespace ilbmtool
