#include "ilbm/write/anim/anim_delta.h"

#include <cstring>

#include "iff/iff_bytes.h"

namespace ilbm {

namespace {

constexpr std::int32_t kPlanePointers = 16;
constexpr std::int32_t kMostSkip = 127, kMostLiteral = 127, kMostRun = 255;

// One column of one plane: byte `column` of plane `plane` in every row.
struct Column {
    const PlanarFrame* frame;
    std::int32_t plane, column;
    std::uint8_t at(std::int32_t y) const { return frame->row(y)[plane * frame->planeRowBytes + column]; }
};

// Rows from y on where the column holds one value: at most `most`.
std::int32_t runFrom(const Column& c, std::int32_t y, std::int32_t most) {
    std::int32_t n = 1;
    while (y + n < c.frame->height && n < most && c.at(y + n) == c.at(y)) ++n;
    return n;
}

// The operations of one column after its count byte; the count, or -1
// past 255. A skip leaves rows as they were; a run (0, count, value) and a
// literal (0x80 | count, bytes) store new values. Rows left unchanged at
// the column's foot need no operation.
std::int32_t packColumn(const Column& before, const Column& after, std::uint8_t*& out) {
    const std::int32_t height = after.frame->height;
    const auto same = [&](std::int32_t y) { return before.at(y) == after.at(y); };
    std::int32_t last = height;  // after the last changed row
    while (last > 0 && same(last - 1)) --last;
    std::int32_t ops = 0;
    for (std::int32_t y = 0; y < last; ++ops) {
        if (same(y)) {
            std::int32_t n = 1;
            while (y + n < last && n < kMostSkip && same(y + n)) ++n;
            *out++ = static_cast<std::uint8_t>(n);
            y += n;
            continue;
        }
        const std::int32_t run = runFrom(after, y, kMostRun);
        if (run >= 3) {
            *out++ = 0;
            *out++ = static_cast<std::uint8_t>(run);
            *out++ = after.at(y);
            y += run;
            continue;
        }
        // A literal up to the next two unchanged rows or the next run of 4.
        std::int32_t n = 0;
        while (y + n < last && n < kMostLiteral) {
            if (n > 0 && same(y + n) && (y + n + 1 >= last || same(y + n + 1))) break;
            if (n > 0 && runFrom(after, y + n, 4) >= 4) break;
            ++n;
        }
        *out++ = static_cast<std::uint8_t>(0x80 | n);
        for (std::int32_t k = 0; k < n; ++k) *out++ = after.at(y + k);
        y += n;
    }
    return ops <= 255 ? ops : -1;
}

// Byte by byte: the DLTA's cost is in its columns, and the module takes no
// more of the C library than the memory moves.
bool planeChanged(const PlanarFrame& before, const PlanarFrame& after, std::int32_t plane) {
    for (std::int32_t y = 0; y < after.height; ++y) {
        const std::uint8_t* was = before.row(y) + plane * after.planeRowBytes;
        const std::uint8_t* now = after.row(y) + plane * after.planeRowBytes;
        for (std::int32_t x = 0; x < after.planeRowBytes; ++x)
            if (was[x] != now[x]) return true;
    }
    return false;
}

}  // namespace

std::int64_t mostDeltaBytes(std::int32_t planes, std::int32_t planeRowBytes, std::int32_t height) {
    // A row costs at most two bytes: a literal of one row after a skip.
    return 4 * kPlanePointers + std::int64_t{planes} * planeRowBytes * (1 + 2 * std::int64_t{height});
}

std::int64_t packVerticalDelta(const PlanarFrame& before, const PlanarFrame& after, std::uint8_t* out) {
    std::uint8_t* const start = out;
    std::memset(out, 0, 4 * kPlanePointers);
    out += 4 * kPlanePointers;
    for (std::int32_t plane = 0; plane < after.planes && plane < kPlanePointers; ++plane) {
        if (!planeChanged(before, after, plane)) continue;  // pointer 0: the plane stays
        storeBe32(start + 4 * plane, static_cast<std::uint32_t>(out - start));
        for (std::int32_t column = 0; column < after.planeRowBytes; ++column) {
            std::uint8_t* count = out++;
            const std::int32_t ops = packColumn({&before, plane, column}, {&after, plane, column}, out);
            if (ops < 0) return -1;
            *count = static_cast<std::uint8_t>(ops);
        }
    }
    return out - start;
}

}  // namespace ilbm
