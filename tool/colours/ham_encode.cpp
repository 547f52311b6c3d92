#include "tool/colours/ham_encode.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <limits>
#include <thread>

#include "tool/base/quiet_threads.h"

namespace ilbmtool {

namespace {

// A displayed colour as red | green << 8 | blue << 16.
using Packed = std::uint32_t;

Packed pack(const std::uint8_t* rgb) { return rgb[0] | static_cast<Packed>(rgb[1]) << 8 | static_cast<Packed>(rgb[2]) << 16; }
Packed pack(const Rgb8& c) { return c.r | static_cast<Packed>(c.g) << 8 | static_cast<Packed>(c.b) << 16; }

std::uint32_t distance(Packed a, const std::uint8_t* t) {
    const int dr = static_cast<int>(a & 0xFF) - t[0];
    const int dg = static_cast<int>((a >> 8) & 0xFF) - t[1];
    const int db = static_cast<int>(a >> 16) - t[2];
    return static_cast<std::uint32_t>(dr * dr + dg * dg + db * db);
}

// What a HAM depth does with a pixel value.
struct HamRules {
    std::int32_t dataBits;  // 4 or 6
    std::int32_t lowBits;   // of a component kept from the left pixel: 4 or 2
    std::uint32_t baseCount;
};
HamRules rulesFor(std::int32_t planes) {
    const std::int32_t data = planes - 2;
    return {data, 8 - data, 1u << data};
}

// Components in the order of the control bits 1, 2, 3: blue, red, green.
constexpr std::array<std::int32_t, 3> kComponentShift = {16, 0, 8};

Packed modified(Packed left, std::int32_t control, std::uint32_t data, const HamRules& rules) {
    const std::int32_t at = kComponentShift[static_cast<std::size_t>(control - 1)];
    const Packed low = (left >> at) & ((1u << rules.lowBits) - 1);
    return (left & ~(0xFFu << at)) | ((data << rules.lowBits | low) << at);
}

// The data values nearest to `target` for a component whose low bits are
// `low`: the one below and the one above (the same at the ends).
std::array<std::uint32_t, 2> nearestData(std::int32_t target, std::uint32_t low, const HamRules& rules) {
    const std::int32_t step = 1 << rules.lowBits;
    const std::int32_t most = (1 << rules.dataBits) - 1;
    const std::int32_t below = std::clamp((target - static_cast<std::int32_t>(low)) / step, 0, most);
    return {static_cast<std::uint32_t>(below), static_cast<std::uint32_t>(std::min(below + 1, most))};
}

std::uint8_t code(std::int32_t control, std::uint32_t data, const HamRules& rules) {
    return static_cast<std::uint8_t>(static_cast<std::uint32_t>(control) << rules.dataBits | data);
}

// Each pixel the closest of the base colours and the best single modify
// of the pixel to its left.
std::uint64_t greedyRow(const std::uint8_t* target, std::int32_t width, const std::vector<Packed>& base,
                        const HamRules& rules, std::uint8_t* codes) {
    std::uint64_t total = 0;
    Packed left = 0;
    for (std::int32_t x = 0; x < width; ++x) {
        const std::uint8_t* t = target + 3 * x;
        std::uint32_t best = std::numeric_limits<std::uint32_t>::max();
        Packed chosen = 0;
        std::uint8_t chosenCode = 0;
        for (std::uint32_t i = 0; i < base.size(); ++i) {
            const std::uint32_t d = distance(base[i], t);
            if (d < best) {
                best = d;
                chosen = base[i];
                chosenCode = static_cast<std::uint8_t>(i);
            }
        }
        for (std::int32_t control = 1; x > 0 && control <= 3; ++control) {
            const std::int32_t at = kComponentShift[static_cast<std::size_t>(control - 1)];
            const std::uint32_t low = (left >> at) & ((1u << rules.lowBits) - 1);
            const std::int32_t want = t[at == 0 ? 0 : at == 8 ? 1 : 2];
            for (const std::uint32_t data : nearestData(want, low, rules)) {
                const Packed c = modified(left, control, data, rules);
                const std::uint32_t d = distance(c, t);
                if (d < best) {
                    best = d;
                    chosen = c;
                    chosenCode = code(control, data, rules);
                }
            }
        }
        codes[x] = chosenCode;
        left = chosen;
        total += best;
    }
    return total;
}

// A colour the row may show after pixel x, how it was reached and what the
// row cost up to there.
struct Candidate {
    std::uint64_t cost;
    Packed colour;
    std::uint16_t from;  // the state at x - 1
    std::uint8_t code;
};

constexpr std::int32_t kBeamStates = 48;
constexpr std::uint32_t kSlots = 2048;  // open addressing over the candidates' colours

// The search along a row: after each pixel the kBeamStates cheapest
// distinct colours are kept, each with the way back. A base colour can
// follow any state, so only the cheapest state is tried before it; each
// kept state is tried with the two nearest data values of every component.
struct BeamSearch {
    std::vector<Candidate> states, next;
    std::vector<std::uint16_t> from;  // per pixel and kept state
    std::vector<std::uint8_t> codes;
    std::array<std::int32_t, kSlots> slot{};
    std::array<std::uint32_t, kSlots> stamp{};
    std::uint32_t round = 0;

    void add(const Candidate& c) {
        std::uint32_t h = (c.colour * 2654435761u) >> 21;
        for (;; h = (h + 1) & (kSlots - 1)) {
            if (stamp[h] != round) {
                stamp[h] = round;
                slot[h] = static_cast<std::int32_t>(next.size());
                next.push_back(c);
                return;
            }
            Candidate& held = next[static_cast<std::size_t>(slot[h])];
            if (held.colour == c.colour) {
                if (c.cost < held.cost) held = c;
                return;
            }
        }
    }

    void keepCheapest() {
        if (next.size() > static_cast<std::size_t>(kBeamStates)) {
            std::nth_element(next.begin(), next.begin() + kBeamStates, next.end(),
                             [](const Candidate& a, const Candidate& b) { return a.cost < b.cost; });
            next.resize(kBeamStates);
        }
        states.swap(next);
        next.clear();
        ++round;
    }

    std::uint64_t row(const std::uint8_t* target, std::int32_t width, const std::vector<Packed>& base,
                      const HamRules& rules, std::uint8_t* out) {
        const auto w = static_cast<std::size_t>(width);
        from.assign(w * kBeamStates, 0);
        codes.assign(w * kBeamStates, 0);
        states.clear();
        next.clear();
        ++round;
        for (std::int32_t x = 0; x < width; ++x) {
            const std::uint8_t* t = target + 3 * x;
            std::uint64_t cheapest = 0;
            std::uint16_t cheapestAt = 0;
            if (x > 0) {
                cheapest = states[0].cost;
                for (std::size_t s = 1; s < states.size(); ++s) {
                    if (states[s].cost < cheapest) {
                        cheapest = states[s].cost;
                        cheapestAt = static_cast<std::uint16_t>(s);
                    }
                }
            }
            for (std::uint32_t i = 0; i < base.size(); ++i)
                add({cheapest + distance(base[i], t), base[i], cheapestAt, static_cast<std::uint8_t>(i)});
            for (std::size_t s = 0; x > 0 && s < states.size(); ++s) {
                const Candidate& state = states[s];
                for (std::int32_t control = 1; control <= 3; ++control) {
                    const std::int32_t at = kComponentShift[static_cast<std::size_t>(control - 1)];
                    const std::uint32_t low = (state.colour >> at) & ((1u << rules.lowBits) - 1);
                    const std::int32_t want = t[at == 0 ? 0 : at == 8 ? 1 : 2];
                    const auto data = nearestData(want, low, rules);
                    for (std::size_t k = 0; k < (data[0] == data[1] ? 1u : 2u); ++k) {
                        const Packed c = modified(state.colour, control, data[k], rules);
                        add({state.cost + distance(c, t), c, static_cast<std::uint16_t>(s),
                             code(control, data[k], rules)});
                    }
                }
            }
            keepCheapest();
            for (std::size_t s = 0; s < states.size(); ++s) {
                from[static_cast<std::size_t>(x) * kBeamStates + s] = states[s].from;
                codes[static_cast<std::size_t>(x) * kBeamStates + s] = states[s].code;
            }
        }
        std::size_t at = 0;
        for (std::size_t s = 1; s < states.size(); ++s)
            if (states[s].cost < states[at].cost) at = s;
        const std::uint64_t total = states.empty() ? 0 : states[at].cost;
        for (std::int32_t x = width - 1; x >= 0; --x) {
            const std::size_t i = static_cast<std::size_t>(x) * kBeamStates + at;
            out[x] = codes[i];
            at = from[i];
        }
        return total;
    }
};

// Every row encoded, on as many threads as the machine has; the total error.
std::uint64_t encodeRows(const std::uint8_t* rgb, std::int32_t width, std::int32_t height,
                         const std::vector<Packed>& base, const HamRules& rules, HamSearch search,
                         std::vector<std::uint8_t>& codes) {
    codes.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0);
    std::atomic<std::int32_t> nextRow{0};
    std::atomic<std::uint64_t> total{0};
    const auto work = [&] {
        BeamSearch beam;
        std::uint64_t mine = 0;
        for (std::int32_t y; (y = nextRow.fetch_add(1)) < height;) {
            const std::size_t at = static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
            mine += search == HamSearch::Greedy ? greedyRow(rgb + 3 * at, width, base, rules, &codes[at])
                                                : beam.row(rgb + 3 * at, width, base, rules, &codes[at]);
        }
        total += mine;
    };
    const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, 16u);
    std::vector<std::thread> pool;
    for (unsigned i = 1; i < threads && static_cast<std::int32_t>(i) < height; ++i) pool.push_back(quietThread(work));
    work();
    for (std::thread& t : pool) t.join();
    return total.load();
}

std::vector<Packed> packedColours(const std::vector<Rgb8>& colours) {
    std::vector<Packed> out;
    for (const Rgb8& c : colours) out.push_back(pack(c));
    return out;
}

// Each base colour moved to the mean of the pixels that set it; one that
// no pixel sets takes the colour of a pixel the codes show worst.
std::vector<Rgb8> refitBase(const std::uint8_t* rgb, std::size_t pixels, const std::vector<Rgb8>& base,
                            const std::vector<std::uint8_t>& codes, const std::vector<std::uint8_t>& shown,
                            const HamRules& rules) {
    std::vector<std::array<std::uint64_t, 4>> sums(base.size(), {0, 0, 0, 0});
    for (std::size_t i = 0; i < pixels; ++i) {
        if ((codes[i] >> rules.dataBits) != 0) continue;
        auto& s = sums[codes[i]];
        s[0] += rgb[3 * i];
        s[1] += rgb[3 * i + 1];
        s[2] += rgb[3 * i + 2];
        ++s[3];
    }
    std::vector<std::pair<std::uint32_t, std::size_t>> worst;
    for (std::size_t i = 0; i < pixels; i += 7) worst.push_back({distance(pack(&shown[3 * i]), &rgb[3 * i]), i});
    std::sort(worst.begin(), worst.end(), std::greater<>());
    std::size_t nextWorst = 0;
    std::vector<Rgb8> out = base;
    for (std::size_t b = 0; b < base.size(); ++b) {
        const auto& s = sums[b];
        if (s[3] > 0) {
            out[b] = {static_cast<std::uint8_t>((s[0] + s[3] / 2) / s[3]), static_cast<std::uint8_t>((s[1] + s[3] / 2) / s[3]),
                      static_cast<std::uint8_t>((s[2] + s[3] / 2) / s[3])};
        } else if (nextWorst < worst.size()) {
            const std::size_t i = worst[nextWorst++].second;
            out[b] = {rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]};
        }
    }
    return out;
}

}  // namespace

std::vector<Rgb8> kMeansColours(const std::uint8_t* rgb, std::size_t pixels, std::size_t count) {
    std::vector<Rgb8> centres;
    if (pixels == 0) {
        centres.resize(count);
        return centres;
    }
    // A sample of at most 64 Ki pixels, evenly spread.
    const std::size_t step = std::max<std::size_t>(1, pixels / 65536);
    std::vector<Packed> sample;
    for (std::size_t i = 0; i < pixels; i += step) sample.push_back(pack(&rgb[3 * i]));
    // Start: the first pixel, then each time the pixel farthest from the
    // centres so far.
    std::vector<std::uint32_t> nearest(sample.size(), std::numeric_limits<std::uint32_t>::max());
    const auto bytesOf = [](Packed p) {
        return std::array<std::uint8_t, 3>{static_cast<std::uint8_t>(p), static_cast<std::uint8_t>(p >> 8),
                                           static_cast<std::uint8_t>(p >> 16)};
    };
    Packed next = sample[0];
    for (std::size_t k = 0; k < count; ++k) {
        const auto c = bytesOf(next);
        centres.push_back({c[0], c[1], c[2]});
        std::uint32_t far = 0;
        for (std::size_t i = 0; i < sample.size(); ++i) {
            nearest[i] = std::min(nearest[i], distance(next, bytesOf(sample[i]).data()));
            if (nearest[i] > far) {
                far = nearest[i];
                next = sample[i];
            }
        }
    }
    std::vector<std::array<std::uint64_t, 4>> sums(count);
    for (int iteration = 0; iteration < 12; ++iteration) {
        std::fill(sums.begin(), sums.end(), std::array<std::uint64_t, 4>{0, 0, 0, 0});
        const std::vector<Packed> packed = packedColours(centres);
        for (const Packed p : sample) {
            const auto t = bytesOf(p);
            std::size_t best = 0;
            std::uint32_t bestDistance = std::numeric_limits<std::uint32_t>::max();
            for (std::size_t k = 0; k < count; ++k) {
                const std::uint32_t d = distance(packed[k], t.data());
                if (d < bestDistance) {
                    bestDistance = d;
                    best = k;
                }
            }
            sums[best][0] += t[0];
            sums[best][1] += t[1];
            sums[best][2] += t[2];
            ++sums[best][3];
        }
        for (std::size_t k = 0; k < count; ++k) {
            const auto& s = sums[k];
            if (s[3] == 0) continue;
            centres[k] = {static_cast<std::uint8_t>((s[0] + s[3] / 2) / s[3]),
                          static_cast<std::uint8_t>((s[1] + s[3] / 2) / s[3]),
                          static_cast<std::uint8_t>((s[2] + s[3] / 2) / s[3])};
        }
    }
    return centres;
}

namespace {

// The base colours `start` re-fitted round after round while that pays;
// the codes of the best.
HamImage refined(const std::uint8_t* rgb, std::int32_t width, std::int32_t height, const HamRules& rules,
                 std::int32_t planes, std::vector<Rgb8> start, std::uint64_t& error) {
    const std::size_t pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    HamImage image;
    image.planes = planes;
    image.base = std::move(start);
    error = encodeRows(rgb, width, height, packedColours(image.base), rules, HamSearch::Beam, image.codes);
    for (int round = 0; round < 6 && error > 0; ++round) {
        HamImage tried;
        tried.planes = planes;
        tried.base = refitBase(rgb, pixels, image.base, image.codes, decodeHam(image, width, height), rules);
        const std::uint64_t triedError =
            encodeRows(rgb, width, height, packedColours(tried.base), rules, HamSearch::Beam, tried.codes);
        if (triedError >= error) break;
        error = triedError;
        image = std::move(tried);
    }
    return image;
}

// Greys evenly spread: where a picture's colour changes along the grey
// axis, a modify moves one component of three, so such pictures want
// grey base colours to land on.
std::vector<Rgb8> greyRamp(std::size_t count) {
    std::vector<Rgb8> ramp;
    for (std::size_t i = 0; i < count; ++i) {
        const auto level = static_cast<std::uint8_t>((i * 255 + (count - 1) / 2) / (count - 1));
        ramp.push_back({level, level, level});
    }
    return ramp;
}

// For a grey picture: the `count` grey levels closest to its pixels, the
// best split of its histogram into runs (each the mean of its run), found
// by dynamic programming over the 256 levels. Empty when a pixel is not
// grey.
std::vector<Rgb8> greyLevels(const std::uint8_t* rgb, std::size_t pixels, std::size_t count) {
    std::array<double, 257> n{}, sum{}, squares{};
    std::array<std::uint64_t, 256> histogram{};
    for (std::size_t i = 0; i < pixels; ++i) {
        const std::uint8_t* p = rgb + 3 * i;
        if (p[0] != p[1] || p[1] != p[2]) return {};
        ++histogram[p[0]];
    }
    for (std::size_t v = 0; v < 256; ++v) {
        const auto h = static_cast<double>(histogram[v]);
        n[v + 1] = n[v] + h;
        sum[v + 1] = sum[v] + h * static_cast<double>(v);
        squares[v + 1] = squares[v] + h * static_cast<double>(v * v);
    }
    const auto cost = [&](std::size_t from, std::size_t to) {  // levels [from, to)
        const double k = n[to] - n[from];
        if (k == 0) return 0.0;
        const double s = sum[to] - sum[from];
        return squares[to] - squares[from] - s * s / k;
    };
    const std::size_t levels = std::min<std::size_t>(count, 256);
    std::vector<std::vector<double>> best(levels + 1, std::vector<double>(257, 1e300));
    std::vector<std::vector<std::uint16_t>> cut(levels + 1, std::vector<std::uint16_t>(257, 0));
    best[0][0] = 0;
    for (std::size_t k = 1; k <= levels; ++k)
        for (std::size_t to = k; to <= 256; ++to)
            for (std::size_t from = k - 1; from < to; ++from) {
                const double c = best[k - 1][from] + cost(from, to);
                if (c < best[k][to]) {
                    best[k][to] = c;
                    cut[k][to] = static_cast<std::uint16_t>(from);
                }
            }
    std::vector<Rgb8> out;
    for (std::size_t k = levels, to = 256; k > 0; --k) {
        const std::size_t from = cut[k][to];
        const double m = n[to] - n[from];
        const auto level = static_cast<std::uint8_t>(m > 0 ? (sum[to] - sum[from]) / m + 0.5 : static_cast<double>(from));
        out.push_back({level, level, level});
        to = from;
    }
    out.resize(count, Rgb8{});
    return out;
}

}  // namespace

HamImage encodeHam(const std::uint8_t* rgb, std::int32_t width, std::int32_t height, std::int32_t planes,
                   HamSearch search) {
    const HamRules rules = rulesFor(planes);
    const std::size_t pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    const std::vector<Rgb8> clustered = kMeansColours(rgb, pixels, rules.baseCount);
    if (search == HamSearch::Greedy) {
        HamImage image;
        image.planes = planes;
        image.base = clustered;
        encodeRows(rgb, width, height, packedColours(image.base), rules, search, image.codes);
        return image;
    }
    // Starts each re-fitted, the closest result kept: the clusters, greys
    // evenly spread and, for a grey picture, its best grey levels.
    std::uint64_t error = 0, otherError = 0;
    HamImage image = refined(rgb, width, height, rules, planes, clustered, error);
    std::vector<std::vector<Rgb8>> starts = {greyRamp(rules.baseCount)};
    std::vector<Rgb8> levels = greyLevels(rgb, pixels, rules.baseCount);
    if (!levels.empty()) starts.push_back(std::move(levels));
    for (std::vector<Rgb8>& start : starts) {
        HamImage other = refined(rgb, width, height, rules, planes, std::move(start), otherError);
        if (otherError < error) {
            error = otherError;
            image = std::move(other);
        }
    }
    return image;
}

std::vector<std::uint8_t> decodeHam(const HamImage& image, std::int32_t width, std::int32_t height) {
    const HamRules rules = rulesFor(image.planes);
    std::vector<std::uint8_t> out(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3);
    for (std::int32_t y = 0; y < height; ++y) {
        Packed left = image.base.empty() ? 0 : pack(image.base[0]);
        for (std::int32_t x = 0; x < width; ++x) {
            const std::size_t i = static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x);
            const std::uint8_t value = image.codes[i];
            const std::int32_t control = value >> rules.dataBits;
            const std::uint32_t data = value & ((1u << rules.dataBits) - 1);
            left = control == 0 ? (data < image.base.size() ? pack(image.base[data]) : 0)
                                : modified(left, control, data, rules);
            out[3 * i] = static_cast<std::uint8_t>(left);
            out[3 * i + 1] = static_cast<std::uint8_t>(left >> 8);
            out[3 * i + 2] = static_cast<std::uint8_t>(left >> 16);
        }
    }
    return out;
}

}  // namespace ilbmtool
