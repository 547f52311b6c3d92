#include "tool/colours/index_order.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <future>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace ilbmtool {

// The orders tried, in this order (the first of equals is kept):
// - as the colours were first met, row by row, as other ILBM writers do;
// - by colour value, so that grey levels become a ramp;
// - along a chain through the colours, each next to the one it stands
//   beside most often in the rows: smooth regions then step through
//   neighbouring indices;
// - that chain with its positions Gray-coded, so that each step along it
//   changes a single plane, and the order met Gray-coded;
// - the Gray-coded chain, the order met, the chain and the order by value,
//   each improved by swapping indices while that lowers the bits that
//   differ between colours side by side.
// Each is costed as the packed size of the sample rows' planes; the
// costing, not the bit counting, decides.
namespace {

// All rows up to about `pixels` pixels, else that many rows spread evenly.
std::vector<std::int32_t> sampleRows(std::int32_t width, std::int32_t height, std::int64_t pixels) {
    const std::int64_t wanted = std::max<std::int64_t>(1, pixels / std::max(width, 1));
    std::vector<std::int32_t> rows;
    if (wanted >= height) {
        for (std::int32_t y = 0; y < height; ++y) rows.push_back(y);
    } else {
        for (std::int64_t i = 0; i < wanted; ++i) rows.push_back(static_cast<std::int32_t>(i * height / wanted));
    }
    return rows;
}

}  // namespace

// The ByteRun1 size of a plane row as the module packs it: a stretch of
// two or more equal bytes takes two bytes per 128 of it (a last single byte
// of it goes with the literal after), the bytes between stretches one each
// and one more per literal of up to 127. The last literal may reach 128
// bytes, and takes a pair that ends the row unless nothing comes between.
// The stretches are found in a mask of the bytes equal to the next, made
// eight bytes a word: the rows costed are mostly short stretches, where a
// byte at a time mispredicted most branches.
std::size_t packedRowSize(const std::uint8_t* bytes, std::size_t count) {
    const auto literals = [](std::size_t n) { return n / 127 * 128 + (n % 127 != 0 ? 1 + n % 127 : 0); };
    if (count < 2) return count == 0 ? 0 : 2;
    const std::size_t pairs = count - 1;  // bit i of `equal`: bytes[i + 1] == bytes[i]
    const std::size_t words = pairs / 64 + 1;
    std::uint64_t rowWords[130];  // a plane row of any image the module writes
    std::vector<std::uint64_t> longer;
    std::uint64_t* const equal = words <= std::size(rowWords) ? rowWords : (longer.resize(words), longer.data());
    std::fill_n(equal, words, 0);
    std::size_t i = 0;
    for (; i + 9 <= count; i += 8) {
        std::uint64_t a, b;
        std::memcpy(&a, bytes + i, 8);
        std::memcpy(&b, bytes + i + 1, 8);
        const std::uint64_t x = a ^ b, low = 0x7F7F7F7F7F7F7F7Full;
        const std::uint64_t zeroBytes = ~(((x & low) + low) | x | low);  // the top bit of each byte of x that is 0
        // Byte j's top bit to bit j (the multiplication gathers them).
        const std::uint64_t bits = ((zeroBytes >> 7) * 0x0102040810204080ull) >> 56;
        equal[i / 64] |= bits << (i % 64);
    }
    for (; i < pairs; ++i) equal[i / 64] |= std::uint64_t{bytes[i + 1] == bytes[i]} << (i % 64);
    // The first pair from `s` on that is (or is not) equal; `pairs` if none.
    const auto nextPair = [&](std::size_t s, bool equalPair) {
        while (s < pairs) {
            const std::uint64_t word = (equalPair ? equal[s / 64] : ~equal[s / 64]) & (~std::uint64_t{0} << (s % 64));
            if (word != 0) return std::min(pairs, s / 64 * 64 + static_cast<std::size_t>(std::countr_zero(word)));
            s = s / 64 * 64 + 64;
        }
        return pairs;
    };
    std::size_t size = 0, gapStart = 0;
    for (std::size_t s = nextPair(0, true); s < pairs; s = nextPair(s, true)) {
        if (s + 2 == count && s != gapStart) break;
        const std::size_t e = nextPair(s + 1, false);  // the stretch's last byte
        size += literals(s - gapStart);
        const std::size_t length = e - s + 1;
        size += length / 128 * 2 + (length % 128 >= 2 ? 2 : 0);
        gapStart = length % 128 == 1 ? e : e + 1;
        s = e + 1;
    }
    const std::size_t rest = count - gapStart;
    return size + (rest >= 130 ? literals(rest) : rest == 129 ? 131 : rest == 0 ? 0 : rest + 1);
}

namespace {

// Rows of colour numbers.
struct Sample {
    std::vector<const std::uint8_t*> rows;
    std::size_t width;
    std::int32_t depth;
};

// The rows each sample sees: the orders are costed on about 128 K pixels,
// the neighbours counted on about 512 K.
constexpr std::int64_t kCostedPixels = std::int64_t{1} << 17, kCountedPixels = std::int64_t{1} << 19;

Sample sampleOf(const std::function<const std::uint8_t*(std::int32_t)>& rowOf, std::int32_t width,
                std::int32_t height, std::int64_t pixels, std::int32_t depth) {
    Sample s{{}, static_cast<std::size_t>(width), depth};
    for (const std::int32_t y : sampleRows(width, height, pixels)) s.rows.push_back(rowOf(y));
    return s;
}

// Eight pixels' indices, one per byte of a word, the first lowest; the
// pixels after the `count` of the row are 0.
inline std::uint64_t eightIndices(const std::uint8_t* indexOf, const std::uint8_t* pixels, std::size_t count) {
    if (count >= 8) {
        return std::uint64_t{indexOf[pixels[0]]} | std::uint64_t{indexOf[pixels[1]]} << 8 |
               std::uint64_t{indexOf[pixels[2]]} << 16 | std::uint64_t{indexOf[pixels[3]]} << 24 |
               std::uint64_t{indexOf[pixels[4]]} << 32 | std::uint64_t{indexOf[pixels[5]]} << 40 |
               std::uint64_t{indexOf[pixels[6]]} << 48 | std::uint64_t{indexOf[pixels[7]]} << 56;
    }
    std::uint64_t indices = 0;
    for (std::size_t j = 0; j < count; ++j) indices |= std::uint64_t{indexOf[pixels[j]]} << (8 * j);
    return indices;
}

// The packed size of the sample's plane rows with colour c at index
// indexOf[c]. Each plane byte holds its eight pixels' bits with the first
// lowest, the reverse of the file's order: that changes no plane byte's
// equality with another, so no packed size. Sixteen pixels' indices give
// two bytes of each plane by a shift and the processor's gathering of each
// byte's top bit; eight, a byte by a mask and a multiplication that gathers
// the bytes' bit k.
std::size_t sampleSize(const Sample& s, const std::vector<std::uint8_t>& indexOf) {
    const std::size_t planeBytes = (s.width + 15) / 16 * 2;  // whole 16-pixel words, as written
    const auto depth = static_cast<std::size_t>(s.depth);
    std::vector<std::uint8_t> planes(planeBytes * depth);
    std::uint8_t* const plane = planes.data();
    const std::uint8_t* const to = indexOf.data();
    std::size_t size = 0;
    for (const std::uint8_t* row : s.rows) {
        std::size_t group = 0;  // the plane byte, of 8 pixels
#if defined(__SSE2__)
        for (; 8 * group + 16 <= s.width; group += 2) {
            const __m128i indices = _mm_set_epi64x(static_cast<long long>(eightIndices(to, row + 8 * group + 8, 8)),
                                                   static_cast<long long>(eightIndices(to, row + 8 * group, 8)));
            for (std::size_t k = 0; k < depth; ++k) {
                const auto bits = static_cast<unsigned>(
                    _mm_movemask_epi8(_mm_sll_epi64(indices, _mm_cvtsi32_si128(static_cast<int>(7 - k)))));
                plane[k * planeBytes + group] = static_cast<std::uint8_t>(bits);
                plane[k * planeBytes + group + 1] = static_cast<std::uint8_t>(bits >> 8);
            }
        }
#endif
        for (; group < planeBytes; ++group) {
            const std::size_t from = std::min(s.width, 8 * group);
            const std::uint64_t indices = eightIndices(to, row + from, std::min<std::size_t>(8, s.width - from));
            for (std::size_t k = 0; k < depth; ++k) {
                const std::uint64_t bits = (indices >> k) & 0x0101010101010101ull;
                plane[k * planeBytes + group] = static_cast<std::uint8_t>((bits * 0x0102040810204080ull) >> 56);
            }
        }
        for (std::size_t k = 0; k < depth; ++k) size += packedRowSize(plane + k * planeBytes, planeBytes);
    }
    return size;
}

// Positions along the chain: it starts with the two colours most often
// side by side and grows at whichever end has the unplaced colour most
// often beside it (colours never beside a placed one follow in the order
// they were met).
// How often colours a and b stand side by side in a row, added at
// a * n + b and b * n + a.
void addBeside(const std::uint8_t* row, std::size_t width, std::uint32_t* beside, std::size_t n) {
    for (std::size_t x = 1; x < width; ++x) {
        if (row[x] == row[x - 1]) continue;
        ++beside[row[x] * n + row[x - 1]];
        ++beside[row[x - 1] * n + row[x]];
    }
}

// The counts at a * stride + b.
struct Beside {
    const std::uint32_t* counts;
    std::size_t stride;
    std::uint32_t operator()(std::size_t a, std::size_t b) const { return counts[a * stride + b]; }
};

std::vector<std::uint32_t> besideCounts(const Sample& s, std::size_t n) {
    std::vector<std::uint32_t> beside(n * n, 0);
    for (const std::uint8_t* row : s.rows) addBeside(row, s.width, beside.data(), n);
    return beside;
}

std::vector<std::uint8_t> chainPositions(Beside beside, std::size_t n) {
    std::vector<std::uint8_t> positions(n);
    for (std::size_t c = 0; c < n; ++c) positions[c] = static_cast<std::uint8_t>(c);
    if (n < 2) return positions;
    std::size_t firstLeft = 0, firstRight = 0;  // of the pairs most often side by side, the first
    for (std::size_t a = 0; a < n; ++a)
        for (std::size_t b = 0; b < n; ++b)
            if (beside(a, b) > beside(firstLeft, firstRight)) {
                firstLeft = a;
                firstRight = b;
            }
    if (beside(firstLeft, firstRight) == 0) return positions;
    std::vector<std::size_t> chain = {firstLeft, firstRight};  // the left end first
    std::vector<bool> placed(n, false);
    placed[chain[0]] = placed[chain[1]] = true;
    std::size_t left = chain[0], right = chain[1];
    std::vector<std::size_t> front;  // colours put before chain[0], the last one leftmost
    while (front.size() + chain.size() < n) {
        std::size_t best = n;
        bool atLeft = false;
        std::uint32_t bestCount = 0;
        for (std::size_t c = 0; c < n; ++c) {
            if (placed[c]) continue;
            const std::uint32_t l = beside(c, left), r = beside(c, right);
            if (best == n || std::max(l, r) > bestCount) {
                best = c;
                bestCount = std::max(l, r);
                atLeft = l > r;
            }
        }
        placed[best] = true;
        if (atLeft) {
            front.push_back(best);
            left = best;
        } else {
            chain.push_back(best);
            right = best;
        }
    }
    std::vector<std::size_t> order(front.rbegin(), front.rend());
    order.insert(order.end(), chain.begin(), chain.end());
    for (std::size_t p = 0; p < n; ++p) positions[order[p]] = static_cast<std::uint8_t>(p);
    return positions;
}

// Swaps of two indices (of two colours, or of a colour and a free index)
// while one lowers the bits that differ between neighbours, counted over
// every pair side by side. What colour c would add at index i comes from
// ones[c * depth + k], how often c stands beside a colour with bit k set,
// and total[c], beside any colour: each bit of i that is 0 differs from
// those ones, each that is 1 from the others. The search ends when no swap
// helps or after some 32 K steps (a pair tried; a swap taken counts for
// the work of updating the counts), a few milliseconds.
std::vector<std::uint8_t> fewerChangedBits(Beside beside, std::size_t n,
                                           std::vector<std::uint8_t> indexOf, std::int32_t depth) {
    const std::size_t slots = std::size_t{1} << depth;
    const auto planes = static_cast<std::size_t>(depth);
    std::vector<std::int32_t> at(slots, -1);
    for (std::size_t c = 0; c < n; ++c) at[indexOf[c]] = static_cast<std::int32_t>(c);
    std::vector<std::int64_t> ones(n * planes, 0), total(n, 0);
    for (std::size_t c = 0; c < n; ++c) {
        for (std::size_t d = 0; d < n; ++d) {
            const std::int64_t count = beside(c, d);
            if (count == 0) continue;
            total[c] += count;
            for (unsigned bits = indexOf[d]; bits != 0; bits &= bits - 1)
                ones[c * planes + static_cast<std::size_t>(std::countr_zero(bits))] += count;
        }
    }
    const auto costAt = [&](std::size_t c, unsigned i) {
        const std::int64_t* one = &ones[c * planes];
        std::int64_t cost = 0;
        for (std::size_t k = 0; k < planes; ++k) {
            const std::int64_t bit = (i >> k) & 1;
            cost += one[k] + bit * (total[c] - 2 * one[k]);
        }
        return cost;
    };
    std::int64_t steps = 0;
    constexpr std::int64_t kMaxSteps = std::int64_t{1} << 15;
    const auto moved = [&](std::size_t d, unsigned from, unsigned to) {
        steps += static_cast<std::int64_t>(n * planes / 32);
        for (std::size_t c = 0; c < n; ++c) {
            const std::int64_t count = beside(c, d);
            if (count == 0) continue;
            for (unsigned bits = from ^ to; bits != 0; bits &= bits - 1) {
                const auto k = static_cast<unsigned>(std::countr_zero(bits));
                ones[c * planes + k] += (to >> k) & 1 ? count : -count;
            }
        }
    };
    // With up to 64 indices every pair is tried; with more, the pairs one
    // bit apart.
    const bool allPairs = slots <= 64;
    for (int sweep = 0; sweep < 16 && steps < kMaxSteps; ++sweep) {
        bool better = false;
        for (unsigned i = 0; i < slots; ++i) {
            const unsigned partners = allPairs ? static_cast<unsigned>(slots) - 1 - i : static_cast<unsigned>(depth);
            for (unsigned p = 0; p < partners; ++p) {
                const unsigned j = allPairs ? i + 1 + p : i ^ (1u << p);
                if (j < i) continue;
                ++steps;
                const std::int32_t a = at[i], b = at[j];
                if (a < 0 && b < 0) continue;
                const auto ca = static_cast<std::size_t>(a), cb = static_cast<std::size_t>(b);
                std::int64_t gain = 0;
                if (a >= 0) gain += costAt(ca, i) - costAt(ca, j);
                if (b >= 0) gain += costAt(cb, j) - costAt(cb, i);
                // Counted with the other where it was: between the two
                // themselves the bits that differ stay.
                if (a >= 0 && b >= 0) gain -= 2 * static_cast<std::int64_t>(beside(ca, cb)) * std::popcount(i ^ j);
                if (gain <= 0) continue;
                std::swap(at[i], at[j]);
                if (a >= 0) {
                    indexOf[ca] = static_cast<std::uint8_t>(j);
                    moved(ca, i, j);
                }
                if (b >= 0) {
                    indexOf[cb] = static_cast<std::uint8_t>(i);
                    moved(cb, j, i);
                }
                better = true;
            }
        }
        if (!better) break;
    }
    return indexOf;
}

std::uint32_t valueKey(Rgb8 c) { return std::uint32_t{c.r} << 16 | std::uint32_t{c.g} << 8 | c.b; }

}  // namespace

std::vector<std::int32_t> neighbourRows(std::int32_t width, std::int32_t height) {
    return sampleRows(width, height, kCountedPixels);
}

void NeighbourCounts::addRow(const std::uint8_t* row, std::int32_t width) {
    if (beside.empty()) beside.assign(256 * 256, 0);
    addBeside(row, static_cast<std::size_t>(std::max(width, 0)), beside.data(), 256);
}

std::vector<std::int32_t> indexOrderRows(std::int32_t width, std::int32_t height) {
    std::vector<std::int32_t> rows = sampleRows(width, height, kCostedPixels);
    const std::vector<std::int32_t> counted = neighbourRows(width, height);
    rows.insert(rows.end(), counted.begin(), counted.end());
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
}

namespace {

// Each task on a thread of its own where one can be had.
void runOnNewThreads(std::vector<std::function<void()>>& tasks) {
    std::vector<std::future<void>> running;
    for (auto& task : tasks) running.push_back(std::async(std::launch::async | std::launch::deferred, task));
    for (auto& done : running) done.get();
}

// `counted` gives the neighbours' counts, or is null when they are still
// to be counted from the rows.
std::vector<std::uint8_t> chooseOrder(const std::function<const std::uint8_t*(std::int32_t y)>& rowOf,
                                      std::int32_t width, std::int32_t height, const std::vector<Rgb8>& colours,
                                      std::int32_t depth, const Beside* counted, const RunTogether& together) {
    const std::size_t n = colours.size();
    std::vector<std::vector<std::uint8_t>> candidates;

    std::vector<std::uint8_t> met(n);
    for (std::size_t c = 0; c < n; ++c) met[c] = static_cast<std::uint8_t>(c);
    candidates.push_back(met);
    if (n < 2 || width <= 0 || height <= 0) return met;

    std::vector<std::size_t> byValue(n);
    for (std::size_t c = 0; c < n; ++c) byValue[c] = c;
    std::sort(byValue.begin(), byValue.end(),
              [&](std::size_t a, std::size_t b) { return valueKey(colours[a]) < valueKey(colours[b]); });
    std::vector<std::uint8_t> sorted(n);
    for (std::size_t r = 0; r < n; ++r) sorted[byValue[r]] = static_cast<std::uint8_t>(r);
    candidates.push_back(sorted);

    // Counting neighbours costs less than packing: the chain sees more rows
    // than the orders are tried on.
    const Sample sample = sampleOf(rowOf, width, height, kCostedPixels, depth);
    std::vector<std::uint32_t> countedHere;
    if (counted == nullptr) countedHere = besideCounts(sampleOf(rowOf, width, height, kCountedPixels, depth), n);
    const Beside beside = counted != nullptr ? *counted : Beside{countedHere.data(), n};
    const std::vector<std::uint8_t> chain = chainPositions(beside, n);
    candidates.push_back(chain);
    std::vector<std::uint8_t> grayChain(n);
    for (std::size_t c = 0; c < n; ++c) grayChain[c] = static_cast<std::uint8_t>(chain[c] ^ (chain[c] >> 1));
    candidates.push_back(grayChain);
    std::vector<std::uint8_t> grayMet(n);
    for (std::size_t c = 0; c < n; ++c) grayMet[c] = static_cast<std::uint8_t>(c ^ (c >> 1));
    candidates.push_back(grayMet);

    // The improvements and the costings are pure computation on the
    // sample, run side by side; the choice is the same however they run.
    const std::size_t unimproved = candidates.size();
    candidates.insert(candidates.end(), {grayChain, met, chain, sorted});
    std::vector<std::size_t> sizes(candidates.size());
    std::vector<std::function<void()>> trials;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        trials.push_back([&, i] {
            if (i >= unimproved) candidates[i] = fewerChangedBits(beside, n, candidates[i], depth);
            sizes[i] = sampleSize(sample, candidates[i]);
        });
    }
    together(trials);
    std::size_t best = 0, bestSize = 0;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        const std::size_t size = sizes[i];
        if (i == 0 || size < bestSize) {
            best = i;
            bestSize = size;
        }
    }
    return candidates[best];
}

}  // namespace

std::vector<std::uint8_t> chooseIndexOrder(const std::uint8_t* pixels, std::int32_t width, std::int32_t height,
                                           const std::vector<Rgb8>& colours, std::int32_t depth) {
    const auto rowOf = [&](std::int32_t y) { return pixels + static_cast<std::size_t>(y) * static_cast<std::size_t>(width); };
    return chooseOrder(rowOf, width, height, colours, depth, nullptr, runOnNewThreads);
}

std::vector<std::uint8_t> chooseIndexOrder(const std::function<const std::uint8_t*(std::int32_t y)>& rowOf,
                                           std::int32_t width, std::int32_t height, const std::vector<Rgb8>& colours,
                                           std::int32_t depth, const NeighbourCounts& counted,
                                           const RunTogether& together) {
    if (counted.beside.empty()) return chooseOrder(rowOf, width, height, colours, depth, nullptr, together);  // no rows
    const Beside beside{counted.beside.data(), 256};
    return chooseOrder(rowOf, width, height, colours, depth, &beside, together);
}

}  // namespace ilbmtool
