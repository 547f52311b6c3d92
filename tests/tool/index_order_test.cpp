// The index order is chosen by what its plane rows cost packed: a cost
// that differs from the module's packing picks an order that packs worse.
#include "tool/colours/index_order.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "ilbm/write/byterun1_pack.h"

namespace {

using Row = std::vector<std::uint8_t>;

// A row of stretches: {count, byte}; byte -1 is a literal of counting bytes.
Row rowOf(const std::vector<std::pair<int, int>>& parts) {
    Row row;
    std::uint8_t next = 1;
    for (const auto& [count, byte] : parts)
        for (int i = 0; i < count; ++i) row.push_back(byte < 0 ? next++ : static_cast<std::uint8_t>(byte));
    return row;
}

std::int32_t packed(const Row& row) {
    std::vector<std::uint8_t> out(static_cast<std::size_t>(ilbm::packedBound(static_cast<std::int32_t>(row.size()))));
    return ilbm::packByteRun1(row.data(), static_cast<std::int32_t>(row.size()), out.data());
}

TEST(ToolIndexOrder, APlaneRowCostsWhatTheModulePacksItInto) {
    std::vector<Row> rows = {
        {}, {7}, {7, 7}, {7, 8}, {7, 7, 7},
        rowOf({{5, -1}, {2, 0}}),               // a pair of equal bytes last, after a literal
        rowOf({{2, 0}, {5, -1}, {2, 9}}),
        rowOf({{127, -1}}), rowOf({{128, -1}}), rowOf({{129, -1}}), rowOf({{130, -1}}), rowOf({{300, -1}}),
        rowOf({{127, -1}, {3, 0}}), rowOf({{129, -1}, {2, 0}}), rowOf({{254, -1}, {2, 0}, {1, -1}}),
        rowOf({{128, 0}}), rowOf({{129, 0}}), rowOf({{130, 0}}), rowOf({{256, 0}}), rowOf({{257, 0}, {1, -1}}),
        rowOf({{3, -1}, {129, 5}, {2, -1}}), rowOf({{1, -1}, {385, 5}}),
    };
    // Rows of few values, as index bits give them, of every length up to
    // a few words of the mask, and long ones.
    std::mt19937 random(20261225);
    for (int i = 0; i < 3000; ++i) {
        const std::size_t length = i < 200 ? static_cast<std::size_t>(i) : random() % 1200;
        const unsigned values = 1 + random() % 4, stretch = 1 + random() % 150;
        Row row(length);
        for (std::size_t x = 0; x < length; ++x)
            row[x] = random() % 3 == 0 ? static_cast<std::uint8_t>(random() % values)
                                       : static_cast<std::uint8_t>((x / stretch) % values);
        rows.push_back(row);
    }
    for (const Row& row : rows)
        ASSERT_EQ(ilbmtool::packedRowSize(row.data(), row.size()), static_cast<std::size_t>(packed(row)))
            << "a row of " << row.size() << " bytes";
}

}  // namespace
