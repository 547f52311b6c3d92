// The per-line palette and CMYK chunks of the builder, and a Huffman coder
// for compressed PCHG data written from the chunk's published layout.
#include <algorithm>
#include <memory>
#include <queue>

#include "tests/support/ilbm_builder.h"

namespace ilbmtest {

namespace {

struct Node {
    std::size_t count;
    int symbol;  // -1 inside the tree
    std::unique_ptr<Node> zero, one;
};

// Lays the subtree out below the words already in `words` and answers the
// index of its node word. A node's own word is its 1-branch (a leaf value,
// or the distance in bytes back to the next node); the word just below it
// is its 0-branch (a leaf with 0x100 set, or the next node itself).
std::size_t layOut(const Node& node, std::vector<std::int16_t>& words) {
    std::size_t one = 0;
    if (node.one->symbol < 0) one = layOut(*node.one, words);
    if (node.zero->symbol < 0) {
        layOut(*node.zero, words);
    } else {
        words.push_back(static_cast<std::int16_t>(0x100 | node.zero->symbol));
    }
    const std::size_t at = words.size();
    words.push_back(node.one->symbol >= 0 ? static_cast<std::int16_t>(node.one->symbol)
                                          : static_cast<std::int16_t>(2 * (static_cast<long>(one) - static_cast<long>(at))));
    return at;
}

void codesOf(const Node& node, std::vector<bool>& path, std::vector<std::vector<bool>>& codes) {
    if (node.symbol >= 0) {
        codes[static_cast<std::size_t>(node.symbol)] = path;
        return;
    }
    path.push_back(false);
    codesOf(*node.zero, path, codes);
    path.back() = true;
    codesOf(*node.one, path, codes);
    path.pop_back();
}

}  // namespace

Bytes pchgHuffman(const Bytes& data) {
    std::size_t counts[256] = {};
    for (std::uint8_t b : data) ++counts[b];
    auto later = [](const std::unique_ptr<Node>& a, const std::unique_ptr<Node>& b) { return a->count > b->count; };
    std::vector<std::unique_ptr<Node>> heap;
    for (int s = 0; s < 256; ++s)
        if (counts[s] > 0) heap.push_back(std::make_unique<Node>(Node{counts[s], s, nullptr, nullptr}));
    // A tree needs two leaves under its root.
    for (int s = 0; heap.size() < 2; ++s)
        if (counts[s] == 0) heap.push_back(std::make_unique<Node>(Node{0, s, nullptr, nullptr}));
    std::make_heap(heap.begin(), heap.end(), later);
    while (heap.size() > 1) {
        std::pop_heap(heap.begin(), heap.end(), later);
        auto a = std::move(heap.back());
        heap.pop_back();
        std::pop_heap(heap.begin(), heap.end(), later);
        auto b = std::move(heap.back());
        heap.pop_back();
        const std::size_t count = a->count + b->count;
        heap.push_back(std::make_unique<Node>(Node{count, -1, std::move(a), std::move(b)}));
        std::push_heap(heap.begin(), heap.end(), later);
    }
    std::vector<std::int16_t> words;
    layOut(*heap.front(), words);
    std::vector<std::vector<bool>> codes(256);
    std::vector<bool> path;
    codesOf(*heap.front(), path, codes);

    Bytes bits;
    int used = 8;
    for (std::uint8_t b : data) {
        for (bool bit : codes[b]) {
            if (used == 8) {
                bits.push_back(0);
                used = 0;
            }
            if (bit) bits.back() = static_cast<std::uint8_t>(bits.back() | (0x80 >> used));
            ++used;
        }
    }
    Bytes out;
    appendBe32(out, static_cast<std::uint32_t>(2 * words.size()));
    appendBe32(out, static_cast<std::uint32_t>(data.size()));
    for (std::int16_t w : words) appendBe16(out, static_cast<std::uint16_t>(w));
    append(out, bits);
    return out;
}

Bytes pchgData(const Pchg& p) {
    Bytes changes;
    const std::uint32_t maskWords = (p.lineCount + 31u) / 32u;
    Bytes mask(4 * maskWords, 0);
    std::uint32_t total = 0, most = 0;
    for (const PchgLine& line : p.lines) {
        if (line.index / 8 < mask.size()) mask[line.index / 8] |= static_cast<std::uint8_t>(0x80 >> (line.index % 8));
        total += static_cast<std::uint32_t>(line.changes.size());
        most = std::max(most, static_cast<std::uint32_t>(line.changes.size()));
        if (p.big) {
            appendBe16(changes, static_cast<std::uint32_t>(line.changes.size()));
            for (const PchgChange& c : line.changes) {
                appendBe16(changes, c.reg);
                changes.insert(changes.end(), {0xFF, c.r, c.b, c.g});
            }
        } else {
            std::vector<PchgChange> low, high;
            for (const PchgChange& c : line.changes) (c.reg < 16 ? low : high).push_back(c);
            changes.push_back(static_cast<std::uint8_t>(low.size()));
            changes.push_back(static_cast<std::uint8_t>(high.size()));
            for (const auto* part : {&low, &high})
                for (const PchgChange& c : *part)
                    appendBe16(changes, (c.reg & 0xFu) << 12 | (c.r & 0xFu) << 8 | (c.g & 0xFu) << 4 | (c.b & 0xFu));
        }
    }
    Bytes body = mask;
    append(body, changes);

    Bytes d;
    appendBe16(d, p.compression.value_or(p.compressed ? 1 : 0));
    appendBe16(d, p.flags.value_or(p.big ? 2 : 1));
    appendBe16(d, static_cast<std::uint16_t>(p.startLine));
    appendBe16(d, p.lineCount);
    appendBe16(d, static_cast<std::uint32_t>(p.lines.size()));
    appendBe16(d, p.minReg);
    appendBe16(d, p.maxReg);
    appendBe16(d, most);
    appendBe32(d, total);
    append(d, p.compressed ? pchgHuffman(body) : body);
    return d;
}

Bytes pchg(const Pchg& p) { return chunk("PCHG", pchgData(p)); }

Bytes sham(const std::vector<std::vector<std::uint16_t>>& tables, std::uint16_t version) {
    Bytes d;
    appendBe16(d, version);
    for (const auto& table : tables)
        for (std::size_t i = 0; i < 16; ++i) appendBe16(d, i < table.size() ? table[i] : 0);
    return chunk("SHAM", d);
}

Bytes colourTables(const char* id, const std::vector<std::vector<std::uint16_t>>& tables) {
    Bytes d;
    for (const auto& table : tables)
        for (std::uint16_t colour : table) appendBe16(d, colour);
    return chunk(id, d);
}

Bytes cmyk(const std::vector<std::vector<std::uint8_t>>& entries) {
    Bytes d;
    for (const auto& e : entries) d.insert(d.end(), e.begin(), e.end());
    return chunk("CMYK", d);
}

}  // namespace ilbmtest
