#include "tests/support/anim_builder.h"

#include <stdexcept>

namespace ilbmtest {

Bytes anhdData(std::uint8_t operation, std::uint32_t bits, std::uint8_t interleave) {
    Bytes d;
    d.push_back(operation);
    d.push_back(0);                                   // mask
    for (int i = 0; i < 4; ++i) appendBe16(d, 0);    // w, h, x, y
    appendBe32(d, 0);                                 // abstime
    appendBe32(d, 1);                                 // reltime
    d.push_back(interleave);
    d.push_back(0);
    appendBe32(d, bits);
    d.resize(40, 0);
    return d;
}

Bytes anhd(std::uint8_t operation, std::uint32_t bits, std::uint8_t interleave) {
    return chunk("ANHD", anhdData(operation, bits, interleave));
}

Bytes planarFrame(const std::vector<std::uint32_t>& pixels, std::uint32_t width, std::uint32_t height,
                  std::uint32_t planes) {
    Bytes out;
    for (std::uint32_t y = 0; y < height; ++y) {
        const std::vector<std::uint32_t> row(pixels.begin() + y * width, pixels.begin() + (y + 1) * width);
        append(out, planarRow(row, planes));
    }
    return out;
}

Bytes deltaWithPointers(const std::vector<std::uint32_t>& pointers, const Bytes& lists) {
    Bytes out;
    for (std::size_t i = 0; i < 16; ++i) appendBe32(out, i < pointers.size() ? pointers[i] : 0);
    append(out, lists);
    return out;
}

namespace {

void appendValue(Bytes& out, std::uint32_t value, std::uint32_t size) {
    for (int shift = 8 * static_cast<int>(size) - 8; shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>(value >> shift));
}

// One column's ops: `ops` gets the op count and ops (of `opSize` bytes),
// `data` the values (of `size` bytes; the same list as `ops` for methods
// 5 and 8).
void encodeColumn(const std::vector<std::uint32_t>& target, const std::vector<bool>& changed, std::uint32_t size,
                  std::uint32_t opSize, Bytes& ops, Bytes& data, bool shared) {
    const std::uint32_t top = 1u << (8 * opSize - 1);
    const std::uint32_t maxCount = opSize == 1 ? 127 : (top - 1 < 0xFFFF ? top - 1 : 0xFFFF);
    const std::uint32_t maxRepeat = opSize == 1 ? 255 : maxCount;
    Bytes body;       // the ops after the count (and, when shared, their values)
    Bytes* values = shared ? &body : &data;
    std::uint32_t opCount = 0;
    const auto n = static_cast<std::uint32_t>(target.size());
    std::uint32_t y = 0;
    while (y < n) {
        std::uint32_t run = 0;
        while (y + run < n && !changed[y + run] && run < maxCount) ++run;
        if (run > 0) {
            if (y + run == n) break;  // nothing changes below
            appendValue(body, run, opSize);
            ++opCount;
            y += run;
            continue;
        }
        std::uint32_t same = 1;
        while (y + same < n && changed[y + same] && target[y + same] == target[y] && same < maxRepeat) ++same;
        if (same >= 3) {
            appendValue(body, 0, opSize);
            appendValue(body, same, opSize);
            appendValue(*values, target[y], size);
            ++opCount;
            y += same;
            continue;
        }
        std::uint32_t unique = 0;
        while (y + unique < n && changed[y + unique] && unique < maxCount) ++unique;
        appendValue(body, top | unique, opSize);
        for (std::uint32_t i = 0; i < unique; ++i) appendValue(*values, target[y + i], size);
        ++opCount;
        y += unique;
    }
    if (opCount > (opSize == 1 ? 255u : 0xFFFFu)) throw std::runtime_error("verticalDelta: too many ops in a column");
    appendValue(ops, opCount, opSize);
    append(ops, body);
}

std::uint32_t valueAt(const Bytes& frame, std::size_t at, std::uint32_t size) {
    std::uint32_t v = 0;
    for (std::uint32_t i = 0; i < size; ++i) v = v << 8 | frame[at + i];
    return v;
}

}  // namespace

Bytes verticalDelta(int method, std::uint32_t bits, const DeltaGeometry& g, const Bytes& before, const Bytes& after) {
    const bool xorMode = (bits & ANHD_XOR_BIT) != 0;
    const std::uint32_t wide = method == 5 ? 1 : ((bits & ANHD_LONG) != 0 ? 4 : 2);
    const std::size_t rowBytes = static_cast<std::size_t>(g.planes) * g.planeRowBytes;
    std::vector<std::uint32_t> pointers(16, 0);
    Bytes lists;
    const std::uint32_t base = 64;
    for (std::uint32_t p = 0; p < g.planes; ++p) {
        Bytes ops, data;
        bool any = false;
        for (std::uint32_t x = 0; x < g.planeRowBytes; x += wide) {
            const std::uint32_t size = g.planeRowBytes - x < wide ? g.planeRowBytes - x : wide;
            std::vector<std::uint32_t> target(g.height);
            std::vector<bool> changed(g.height);
            for (std::uint32_t y = 0; y < g.height; ++y) {
                const std::size_t at = y * rowBytes + p * g.planeRowBytes + x;
                const std::uint32_t was = valueAt(before, at, size), now = valueAt(after, at, size);
                target[y] = xorMode ? was ^ now : now;
                changed[y] = was != now;
                any = any || changed[y];
            }
            const std::uint32_t opSize = method == 8 ? size : 1;
            encodeColumn(target, changed, size, opSize, ops, data, method != 7);
        }
        if (!any) continue;
        if (ops.size() % 2 == 1) ops.push_back(0);
        pointers[p] = base + static_cast<std::uint32_t>(lists.size());
        append(lists, ops);
        if (method == 7) {
            pointers[8 + p] = base + static_cast<std::uint32_t>(lists.size());
            append(lists, data);
        }
    }
    return deltaWithPointers(pointers, lists);
}

std::vector<Bytes> animFrames(const Image& first, const std::vector<AnimStep>& steps) {
    const DeltaGeometry g{first.planes, (first.width + 15) / 16 * 2, first.height};
    std::vector<Bytes> pictures{planarFrame(first.pixels, first.width, first.height, first.planes)};
    std::vector<Bytes> frames;
    std::vector<Bytes> chunks{bmhd(first.width, first.height, first.planes, first.masking, first.compression)};
    if (first.colors) chunks.push_back(cmap(*first.colors));
    if (first.mode) chunks.push_back(camg(*first.mode));
    chunks.push_back(anhd(0));
    chunks.push_back(chunk("BODY", first.bodyData()));
    frames.push_back(form("ILBM", chunks));
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const AnimStep& step = steps[i];
        const auto frame = static_cast<std::int64_t>(i) + 2;
        const std::int64_t distance = step.interleave == 0 ? 2 : step.interleave;
        const std::int64_t base = frame - distance >= 1 ? frame - distance : 1;
        pictures.push_back(planarFrame(step.pixels, first.width, first.height, first.planes));
        std::vector<Bytes> own{anhd(static_cast<std::uint8_t>(step.method), step.bits, step.interleave)};
        if (step.colors) own.push_back(cmap(*step.colors));
        if (step.method == 0) {
            Image whole = first;
            whole.pixels = step.pixels;
            own.push_back(chunk("BODY", whole.bodyData()));
        } else {
            own.push_back(chunk("DLTA", verticalDelta(step.method, step.bits, g,
                                                      pictures[static_cast<std::size_t>(base - 1)], pictures.back())));
        }
        frames.push_back(form("ILBM", own));
    }
    return frames;
}

Bytes anim(const std::vector<Bytes>& members) { return form("ANIM", members); }

}  // namespace ilbmtest
