// The unpacker on long random streams (rows of several thousand bytes,
// packets of every kind and length, rows that overflow, files that end
// inside a packet) against a plain decoder of the packet grammar: same
// result, same bytes, nothing written past what the packets produced, and
// the same position afterwards.
#include <random>

#include "core/result_codes.h"
#include "ilbm/read/decode/byterun1_unpack.h"
#include "tests/support/host_calls.h"

using namespace ilbm;
using namespace ilbmtest;

namespace {

constexpr std::uint8_t X = 0xEE;

struct Outcome {
    std::int32_t result;
    Bytes row;
    std::int32_t position;
};

// Decodes from the start of the whole stream, one packet at a time.
Outcome plainDecode(const Bytes& stream, std::int32_t length) {
    Outcome out{FLT_SUCCESS, Bytes(static_cast<std::size_t>(length) + 4, X), 0};
    if (stream.empty()) return {FLT_ERR_UNEXPECTED_EOF, out.row, 0};
    std::int32_t i = 0, o = 0;
    const auto n = static_cast<std::int32_t>(stream.size());
    while (o < length) {
        if (i >= n) return {FLT_ERR_CORRUPT_DATA, out.row, n};
        const auto k = static_cast<std::int8_t>(stream[static_cast<std::size_t>(i)]);
        if (k == -128) {
            ++i;
            continue;
        }
        const std::int32_t produced = k >= 0 ? k + 1 : 1 - k;
        const std::int32_t packetBytes = k >= 0 ? k + 2 : 2;
        if (o + produced > length) return {FLT_ERR_BAD_FORMAT, out.row, i};
        if (i + packetBytes > n) return {FLT_ERR_CORRUPT_DATA, out.row, i};
        for (std::int32_t j = 0; j < produced; ++j) {
            out.row[static_cast<std::size_t>(o + j)] = stream[static_cast<std::size_t>(k >= 0 ? i + 1 + j : i + 1)];
        }
        o += produced;
        i += packetBytes;
    }
    out.position = i;
    return out;
}

class UnpackRandom : public KernelResources {};

TEST_F(UnpackRandom, LongStreamsMatchAPlainDecoder) {
    std::mt19937 rng(6);
    for (int trial = 0; trial < 300; ++trial) {
        const auto length = static_cast<std::int32_t>(1 + rng() % 6000);
        // Packets until the row is full, then some more (the next row),
        // sometimes one that overflows the row on purpose.
        Bytes stream;
        std::int32_t produced = 0;
        const bool overflow = rng() % 4 == 0;
        while (produced < length + (overflow ? 200 : 0)) {
            const unsigned kind = rng() % 16;
            if (kind == 0) {
                stream.push_back(0x80);
            } else if (kind < 9) {
                const auto count = static_cast<std::int32_t>(rng() % 6 == 0 ? 1 + rng() % 128 : 1 + rng() % 8);
                const std::int32_t fit = overflow ? count : std::min(count, std::max(1, length - produced));
                stream.push_back(static_cast<std::uint8_t>(fit - 1));
                for (std::int32_t j = 0; j < fit; ++j) stream.push_back(static_cast<std::uint8_t>(rng()));
                produced += fit;
            } else {
                const auto count = static_cast<std::int32_t>(rng() % 4 == 0 ? 2 + rng() % 127 : 2 + rng() % 10);
                const std::int32_t fit = overflow ? count : std::min(count, std::max(2, length - produced));
                stream.push_back(static_cast<std::uint8_t>(1 - fit));
                stream.push_back(static_cast<std::uint8_t>(rng()));
                produced += fit;
            }
        }
        if (rng() % 4 == 0) stream.resize(rng() % (stream.size() + 1));  // the file ends early

        const std::string path = writeTemp(stream, "random.bin");
        const std::int32_t file = krnOpen(path.c_str(), KRN_O_UNTRANSLATED, KRN_PERM_READ);
        ASSERT_GE(file, 0);
        // Read-aheads from the smallest to more than the stream, so that rows
        // cross refills anywhere.
        const auto readAhead = static_cast<std::int32_t>(kLongestPacket + rng() % 8000);
        BodySource source{};
        ASSERT_EQ(openBodySourceSized(source, file, 0, kBodyRunsToFileEnd, readAhead), FLT_SUCCESS);
        Outcome got{0, Bytes(static_cast<std::size_t>(length) + 4, X), 0};
        got.result = unpackRow(source, got.row.data(), length);
        got.position = bodyPosition(source);
        closeBodySource(source);
        krnClose(file);

        const Outcome want = plainDecode(stream, length);
        ASSERT_EQ(got.result, want.result) << "trial " << trial;
        ASSERT_EQ(got.row, want.row) << "trial " << trial;
        ASSERT_EQ(got.position, want.position) << "trial " << trial;
    }
}

}  // namespace
