// The ByteRun1 unpacker on its own: what it produces and where it leaves
// its read-ahead.
#include "core/result_codes.h"
#include "ilbm/read/decode/byterun1_unpack.h"
#include "tests/support/host_calls.h"

using namespace ilbm;
using namespace ilbmtest;

namespace {

constexpr std::uint8_t X = 0xEE;  // marks destination bytes not written

struct Unpacked {
    std::int32_t result;
    Bytes row;
    std::int32_t position;  // the read-ahead's position afterwards
};

class Unpack : public KernelResources {
protected:
    // Unpacks one row of `length` bytes starting at `start` of `stream`,
    // from a read-ahead of `readAhead` bytes (the smallest there is by
    // default, so that rows cross its refills).
    Unpacked run(const Bytes& stream, std::int32_t length, std::int32_t start = 0,
                 std::int32_t readAhead = kLongestPacket) {
        const std::string path = writeTemp(stream, "stream.bin");
        const std::int32_t file = krnOpen(path.c_str(), KRN_O_UNTRANSLATED, KRN_PERM_READ);
        krnSeek(file, start, KRN_SEEK_SET);
        Unpacked out{0, Bytes(static_cast<std::size_t>(length) + 4, X), start};
        BodySource source{};
        out.result = openBodySourceSized(source, file, start, kBodyRunsToFileEnd, readAhead);
        if (out.result == FLT_SUCCESS) {
            out.result = unpackRow(source, out.row.data(), length);
            out.position = bodyPosition(source);
        }
        closeBodySource(source);
        krnClose(file);
        return out;
    }
};

Bytes repeated(std::size_t n, std::uint8_t value) { return Bytes(n, value); }

}  // namespace

TEST_F(Unpack, PacketKinds) {
    Bytes literal40 = {39};
    for (int i = 0; i < 40; ++i) literal40.push_back(static_cast<std::uint8_t>(i));
    literal40.push_back(0x55);  // next row's control byte
    Unpacked u = run(literal40, 40);
    ASSERT_EQ(u.result, FLT_SUCCESS);
    EXPECT_EQ(Bytes(u.row.begin(), u.row.begin() + 40), Bytes(literal40.begin() + 1, literal40.begin() + 41));
    EXPECT_EQ(u.row[40], X);
    EXPECT_EQ(u.position, 41);

    u = run({0x81, 7, 0}, 128);  // -127: 128 times 7
    ASSERT_EQ(u.result, FLT_SUCCESS);
    EXPECT_EQ(Bytes(u.row.begin(), u.row.begin() + 128), repeated(128, 7));
    EXPECT_EQ(u.row[128], X);
    EXPECT_EQ(u.position, 2);

    u = run({0x01, 1, 2, 0x80, 0xFF, 3, 0}, 4);  // literal, no-op, run of 2
    ASSERT_EQ(u.result, FLT_SUCCESS);
    EXPECT_EQ(Bytes(u.row.begin(), u.row.begin() + 4), (Bytes{1, 2, 3, 3}));
    EXPECT_EQ(u.position, 6);

    // One run filling two plane rows of two bytes each.
    u = run({0xFD, 5}, 4);
    ASSERT_EQ(u.result, FLT_SUCCESS);
    EXPECT_EQ(Bytes(u.row.begin(), u.row.begin() + 4), repeated(4, 5));
}

TEST_F(Unpack, ConsecutiveRowsLeaveThePositionOnTheNextControlByte) {
    const Bytes stream = {0xFF, 9, 0xFF, 8};
    Unpacked first = run(stream, 2);
    ASSERT_EQ(first.result, FLT_SUCCESS);
    EXPECT_EQ(first.row[0], 9);
    EXPECT_EQ(first.row[1], 9);
    EXPECT_EQ(first.position, 2);
    Unpacked second = run(stream, 2, 2);
    ASSERT_EQ(second.result, FLT_SUCCESS);
    EXPECT_EQ(second.row[0], 8);
    EXPECT_EQ(second.position, 4);
}

TEST_F(Unpack, RowsFollowEachOtherInOneReadAhead) {
    // Rows of 300 bytes, each three packets: a literal of 100, a run of 100
    // and a literal of 100, so packets of every row cross the refills of the
    // smallest read-ahead. One read takes the file in a read-ahead of 64 KiB;
    // the rows then come from memory, and nothing seeks back.
    Bytes stream, rows;
    for (int r = 0; r < 20; ++r) {
        Bytes row;
        for (int i = 0; i < 100; ++i) row.push_back(static_cast<std::uint8_t>(r * 7 + i));
        append(row, Bytes(100, static_cast<std::uint8_t>(r)));
        for (int i = 0; i < 100; ++i) row.push_back(static_cast<std::uint8_t>(r * 3 - i));
        append(stream, {99});
        append(stream, Bytes(row.begin(), row.begin() + 100));
        append(stream, {static_cast<std::uint8_t>(1 - 100), static_cast<std::uint8_t>(r), 99});
        append(stream, Bytes(row.begin() + 200, row.end()));
        append(rows, row);
    }
    const std::string path = writeTemp(stream, "rows.bin");
    for (const std::int32_t readAhead : {kLongestPacket, 300, kBodySourceBytes}) {
        const std::int32_t file = krnOpen(path.c_str(), KRN_O_UNTRANSLATED, KRN_PERM_READ);
        BodySource source{};
        kctlReset();
        ASSERT_EQ(openBodySourceSized(source, file, 0, kBodyRunsToFileEnd, readAhead), FLT_SUCCESS);
        Bytes got(300);
        for (int r = 0; r < 20; ++r) {
            ASSERT_EQ(unpackRow(source, got.data(), 300), FLT_SUCCESS) << readAhead << ", row " << r;
            EXPECT_EQ(got, Bytes(rows.begin() + r * 300, rows.begin() + (r + 1) * 300)) << readAhead << ", row " << r;
            EXPECT_EQ(bodyPosition(source), (r + 1) * 204) << readAhead << ", row " << r;
        }
        EXPECT_EQ(unpackRow(source, got.data(), 300), FLT_ERR_UNEXPECTED_EOF) << readAhead;
        EXPECT_EQ(kctlCalls(KCTL_SEEK), 0) << readAhead;
        if (readAhead == kBodySourceBytes) {
            EXPECT_EQ(kctlCalls(KCTL_READ), 2);  // the file, then its end
        }
        closeBodySource(source);
        krnClose(file);
    }
}

TEST_F(Unpack, Refusals) {
    const struct {
        const char* name;
        Bytes stream;
        std::int32_t length, start, result, position;
        Bytes written;  // the row's first bytes afterwards
    } cases[] = {
        {"literal past the row", {0x04, 1, 2, 3, 4, 5}, 4, 0, FLT_ERR_BAD_FORMAT, 0, {X, X, X, X}},
        {"run past the row after a literal", {0x00, 1, 0xFD, 2}, 3, 0, FLT_ERR_BAD_FORMAT, 2, {1, X, X}},
        {"file ends inside a literal", {0x05, 1, 2}, 6, 0, FLT_ERR_CORRUPT_DATA, 0, {X, X}},
        {"file ends before a run's byte", {0x00, 1, 0xFE}, 4, 0, FLT_ERR_CORRUPT_DATA, 2, {1, X}},
        {"file ends between packets", {0x00, 1}, 4, 0, FLT_ERR_CORRUPT_DATA, 2, {1, X}},
        {"no byte left", {0x00, 1}, 2, 2, FLT_ERR_UNEXPECTED_EOF, 2, {X, X}},
        {"row of length 0", {0x00, 1}, 0, 1, FLT_SUCCESS, 1, {X}},
        {"row of length 0 at the end", {0x00, 1}, 0, 2, FLT_ERR_UNEXPECTED_EOF, 2, {X}},
    };
    for (const auto& c : cases) {
        const Unpacked u = run(c.stream, c.length, c.start);
        EXPECT_EQ(u.result, c.result) << c.name;
        EXPECT_EQ(u.position, c.position) << c.name;
        EXPECT_EQ(Bytes(u.row.begin(), u.row.begin() + static_cast<std::ptrdiff_t>(c.written.size())), c.written)
            << c.name;
    }
}

TEST_F(Unpack, RowsLongerThanTheReadAheadStillDecode) {
    // One colour plane and a mask, 6400 pixels: rows of 1600 bytes packed as
    // 13 literals take 1613 bytes, more than twice the colour plane.
    Bytes row(1600);
    for (std::size_t i = 0; i < row.size(); ++i) row[i] = static_cast<std::uint8_t>(i * 13);
    Bytes stream = packLiterals(row, 128);
    ASSERT_EQ(stream.size(), 1613u);
    stream.push_back(0x42);
    Unpacked u = run(stream, 1600, 0, 2 * 800 + 5);
    ASSERT_EQ(u.result, FLT_SUCCESS);
    EXPECT_EQ(Bytes(u.row.begin(), u.row.begin() + 1600), row);
    EXPECT_EQ(u.position, 1613);

    // No-op bytes may pad a row to any length.
    Bytes padded(5000, 0x80);
    append(padded, {0xFF, 3, 0x80});
    u = run(padded, 2);
    ASSERT_EQ(u.result, FLT_SUCCESS);
    EXPECT_EQ(u.row[0], 3);
    EXPECT_EQ(u.position, 5002);
}

TEST_F(Unpack, KernelFailures) {
    const Bytes stream = {0x01, 1, 2, 0x00};
    kctlFailNth(KCTL_ALLOC, 1);
    Unpacked u = run(stream, 2, 1);
    EXPECT_EQ(u.result, FLT_ERR_NO_MEMORY);
    EXPECT_EQ(u.row[0], X);

    kctlReset();
    kctlFailNth(KCTL_READ, 1);
    u = run(stream, 2);
    EXPECT_EQ(u.result, FLT_ERR_FILE_READ);
    EXPECT_EQ(u.row[0], X);

    // A short read is completed by reading on.
    kctlReset();
    kctlShortReadNth(1);
    u = run(stream, 2);
    EXPECT_EQ(u.result, FLT_SUCCESS);
    EXPECT_EQ(u.row[1], 2);
    EXPECT_EQ(u.position, 3);
}
