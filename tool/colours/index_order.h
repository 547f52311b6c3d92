// The palette index each colour of an exact-colour image gets. The indices
// make the bit planes, and so decide how well the planes pack: neighbouring
// pixels whose indices share bits give plane bytes that repeat.
#pragma once
#include <cstdint>
#include <functional>
#include <vector>

#include "tool/base/picture.h"

namespace ilbmtool {

// `pixels` number the `colours` in the order they were first met, row by
// row (width * height of them). Returns the palette index of each colour,
// below 2^depth: the order, of a few tried on a sample of rows, whose plane
// rows pack smallest; of equals, the order of first appearance.
std::vector<std::uint8_t> chooseIndexOrder(const std::uint8_t* pixels, std::int32_t width, std::int32_t height,
                                           const std::vector<Rgb8>& colours, std::int32_t depth);

// The same for an image whose rows are not all held: the rows the choice
// looks at (indexOrderRows, in increasing order) come from `rowOf`, and
// how often colours stand side by side in the rows of neighbourRows (part
// of indexOrderRows) is gathered a row at a time as the rows become known,
// for a choice made as soon as the last row is in: colour numbers below
// 256, as chooseIndexOrder's `pixels` number them.
std::vector<std::int32_t> indexOrderRows(std::int32_t width, std::int32_t height);
std::vector<std::int32_t> neighbourRows(std::int32_t width, std::int32_t height);
struct NeighbourCounts {
    std::vector<std::uint32_t> beside;  // at a * 256 + b and b * 256 + a; empty before the first row
    void addRow(const std::uint8_t* row, std::int32_t width);
};
// Runs every task, each independent of the others, and returns once all
// have run: the trials of the orders go to threads the caller has at hand.
using RunTogether = std::function<void(std::vector<std::function<void()>>& tasks)>;
std::vector<std::uint8_t> chooseIndexOrder(const std::function<const std::uint8_t*(std::int32_t y)>& rowOf,
                                           std::int32_t width, std::int32_t height, const std::vector<Rgb8>& colours,
                                           std::int32_t depth, const NeighbourCounts& counted,
                                           const RunTogether& together);

// The bytes the module packs a plane row of `count` bytes into.
std::size_t packedRowSize(const std::uint8_t* bytes, std::size_t count);

}  // namespace ilbmtool
