// Packed rows that run past their end: a writer that packs each plane row
// on its own and lets its last packet run over. Such a row, and every row
// after it, is decoded plane row by plane row, each packet cut at the end
// of its plane row; rows before it keep packets that cross plane rows.
#include <gtest/gtest.h>

#include "core/result_codes.h"
#include "tests/support/host_calls.h"

using namespace ilbm;
using namespace ilbmtest;

namespace {

class RunOnRows : public KernelResources {};

// A packed 2-plane (or masked 1-plane) image, width 16, from its BODY.
Bytes packedImage(std::uint32_t rows, const Bytes& body, std::uint8_t masking = 0, std::uint8_t compression = 1) {
    return form("ILBM", {bmhd(16, rows, masking == 1 ? 1 : 2, masking, compression), chunk("BODY", body)});
}

// The host's row of 2-bit pixels (plane 1 the high bit) from two plane
// rows of 2 bytes.
Bytes pixels2(Bytes plane0, Bytes plane1) {
    Bytes row(4, 0);
    for (int x = 0; x < 16; ++x) {
        const int bit0 = plane0[x / 8] >> (7 - x % 8) & 1, bit1 = plane1[x / 8] >> (7 - x % 8) & 1;
        row[x / 4] |= static_cast<std::uint8_t>((bit1 << 1 | bit0) << (6 - 2 * (x % 4)));
    }
    return row;
}

}  // namespace

TEST_F(RunOnRows, EachPacketIsCutAtTheEndOfItsPlaneRow) {
    const Bytes runsOn = {0xFE, 0xAA, 0x01, 0x11, 0x22};  // a run of 3 into a plane row of 2, then a literal of 2
    const struct {
        const char* name;
        std::uint32_t rows;
        Bytes body;
        std::vector<Bytes> expected;
    } cases[] = {
        {"a run that runs over", 1, runsOn, {pixels2({0xAA, 0xAA}, {0x11, 0x22})}},
        {"a literal that runs over drops its last bytes", 1, {0x02, 0x01, 0x02, 0x03, 0xFF, 0x44},
         {pixels2({0x01, 0x02}, {0x44, 0x44})}},
        {"a stream that fits keeps a packet crossing plane rows", 1, {0xFE, 0xAA, 0x00, 0x11},
         {pixels2({0xAA, 0xAA}, {0xAA, 0x11})}},
        {"rows before the first that runs on keep the crossing", 2,
         {0xFE, 0xAA, 0x00, 0x11, 0xFE, 0x0F, 0x01, 0x55, 0x66},
         {pixels2({0xAA, 0xAA}, {0xAA, 0x11}), pixels2({0x0F, 0x0F}, {0x55, 0x66})}},
        // Under the whole-row rule this row would fit: 0F 0F 0F 55.
        {"rows after one that ran on are cut too", 2, [&] {
             Bytes b = runsOn;
             append(b, {0xFE, 0x0F, 0x00, 0x55, 0x00, 0x66});
             return b;
         }(),
         {pixels2({0xAA, 0xAA}, {0x11, 0x22}), pixels2({0x0F, 0x0F}, {0x55, 0x66})}},
        {"data that end after a row ran on leave the rest colour 0", 3, [&] {
             Bytes b = runsOn;
             append(b, {0xFE, 0x0F});
             return b;
         }(),
         {pixels2({0xAA, 0xAA}, {0x11, 0x22}), pixels2({0x0F, 0x0F}, {0, 0}), Bytes(4, 0)}},
    };
    for (const auto& c : cases) {
        const LoadResult load = loadFile(writeTemp(packedImage(c.rows, c.body)));
        ASSERT_EQ(load.result, FLT_SUCCESS) << c.name;
        ASSERT_EQ(load.bands.size(), c.expected.size()) << c.name;
        for (std::size_t y = 0; y < c.expected.size(); ++y) EXPECT_EQ(load.row(y), c.expected[y]) << c.name << " row " << y;
    }
}

TEST_F(RunOnRows, TheMaskRowIsAPlaneRowOfItsOwn) {
    // One plane and its mask: a run of 4 over the colour plane's 2 bytes
    // leaves the mask to the literal after it.
    const LoadResult load = loadFile(writeTemp(packedImage(1, {0xFD, 0xC3, 0x01, 0xFF, 0xFF}, 1)));
    ASSERT_EQ(load.result, FLT_SUCCESS);
    EXPECT_EQ(load.row(0), (Bytes{0xC3, 0xC3, 0, 0}));
}

TEST_F(RunOnRows, RefusalsThatStay) {
    const struct {
        const char* name;
        Bytes file;
        std::int32_t code;
    } cases[] = {
        // No row ran on: data cut short are damage.
        {"data that end in a file whose rows fit", packedImage(2, {0x03, 1, 2, 3, 4}), FLT_ERR_BAD_FORMAT},
        // Packets that do not fit another compression are that compression.
        {"compression 3", packedImage(1, {0xFE, 0xAA, 0x01, 0x11, 0x22}, 0, 3), FLT_ERR_UNSUPPORTED},
    };
    for (const auto& c : cases) EXPECT_EQ(loadFile(writeTemp(c.file)).result, c.code) << c.name;
}

// The first row that runs on straddles the end of the rows' first read
// ahead (64 KiB): its start is no longer held and is read again.
TEST_F(RunOnRows, ARowReadAgainFromTheFile) {
    constexpr std::uint32_t width = 8000, planeRow = 1000, rowsBefore = 32;
    Bytes body;
    const auto literals = [&](std::uint8_t seed, std::uint32_t count) {
        for (std::uint32_t p = 0; p < count; ++p) {
            body.push_back(124);
            for (int i = 0; i < 125; ++i) body.push_back(static_cast<std::uint8_t>(seed + p + i));
        }
    };
    for (std::uint32_t y = 0; y < rowsBefore; ++y) {
        literals(static_cast<std::uint8_t>(y), 8);
        literals(static_cast<std::uint8_t>(y + 100), 8);
    }
    ASSERT_LT(body.size(), 65536u);
    ASSERT_GT(body.size() + 2 * 8 * 126, 65536u);
    literals(7, 7);
    append(body, {0x81, 0x33});  // a run of 128 where 125 bytes are left
    literals(9, 8);
    const Bytes file = form("ILBM", {bmhd(width, rowsBefore + 1, 2, 0, 1), chunk("BODY", body)});
    const LoadResult load = loadFile(writeTemp(file));
    ASSERT_EQ(load.result, FLT_SUCCESS);
    ASSERT_EQ(load.bands.size(), rowsBefore + 1);
    // The last row as plain rows of the same planes.
    Bytes plane0, plane1;
    for (std::uint32_t p = 0; p < 7; ++p)
        for (int i = 0; i < 125; ++i) plane0.push_back(static_cast<std::uint8_t>(7 + p + i));
    plane0.resize(planeRow, 0x33);
    for (std::uint32_t p = 0; p < 8; ++p)
        for (int i = 0; i < 125; ++i) plane1.push_back(static_cast<std::uint8_t>(9 + p + i));
    Bytes plainRow = plane0;
    append(plainRow, plane1);
    const LoadResult plain = loadFile(writeTemp(form("ILBM", {bmhd(width, 1, 2), chunk("BODY", plainRow)})));
    ASSERT_EQ(plain.result, FLT_SUCCESS);
    EXPECT_EQ(load.row(rowsBefore), plain.row(0));
}
