// The ByteRun1 packer's packet choices, the aspect reduction and the
// pixel-to-plane spreading, each against its worked examples.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "ilbm/write/byterun1_pack.h"
#include "ilbm/write/header_writer.h"
#include "ilbm/write/pixels_to_planes.h"

using namespace ilbm;

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes pack(const Bytes& in) {
    Bytes out(static_cast<std::size_t>(packedBound(static_cast<std::int32_t>(in.size()))), 0xCC);
    const std::int32_t n = packByteRun1(in.data(), static_cast<std::int32_t>(in.size()), out.data());
    out.resize(static_cast<std::size_t>(n));
    return out;
}

// `count` bytes, each different from the next, none equal to 0xF0.
Bytes distinct(std::size_t count) {
    Bytes b(count);
    for (std::size_t i = 0; i < count; ++i) b[i] = static_cast<std::uint8_t>(i % 2 == 0 ? 1 + i % 200 : 0x80 + i % 100);
    for (std::size_t i = 0; i + 1 < count; ++i) EXPECT_NE(b[i], b[i + 1]);
    return b;
}

Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

Bytes literal(const Bytes& from, std::size_t start, std::size_t length) {
    Bytes out{static_cast<std::uint8_t>(length - 1)};
    out.insert(out.end(), from.begin() + static_cast<std::ptrdiff_t>(start),
               from.begin() + static_cast<std::ptrdiff_t>(start + length));
    return out;
}

constexpr std::uint8_t W = 0x11, X = 0xF0, Y = 0x33, Z = 0x44;
constexpr std::uint8_t run(int count) { return static_cast<std::uint8_t>(1 - count); }

struct PackCase {
    const char* name;
    Bytes in, out;
};

TEST(ByteRun1Packer, PacksTheWorkedExamplesExactly) {
    const Bytes d128 = distinct(128), d129 = distinct(129), d300 = distinct(300);
    const Bytes d127x = cat({distinct(127), {X, X}});
    const std::vector<PackCase> cases = {
        {"X X X Y", {X, X, X, Y}, {run(3), X, 0, Y}},
        {"W X Y Z", {W, X, Y, Z}, {3, W, X, Y, Z}},
        {"X X", {X, X}, {run(2), X}},
        {"X Y", {X, Y}, {1, X, Y}},
        {"W X Y Y Z", {W, X, Y, Y, Z}, {1, W, X, run(2), Y, 0, Z}},
        {"X Y Y", {X, Y, Y}, {2, X, Y, Y}},
        {"W X X Y", {W, X, X, Y}, {0, W, run(2), X, 0, Y}},
        {"128 X", Bytes(128, X), {run(128), X}},
        {"129 X", Bytes(129, X), {run(128), X, 0, X}},
        {"130 X", Bytes(130, X), {run(128), X, run(2), X}},
        {"128 distinct", d128, literal(d128, 0, 128)},
        {"129 distinct", d129, cat({literal(d129, 0, 128), {0, d129[128]}})},
        {"300 distinct", d300, cat({literal(d300, 0, 127), literal(d300, 127, 127), literal(d300, 254, 46)})},
        {"127 distinct then X X", d127x, cat({literal(d127x, 0, 128), {0, X}})},
        {"16 zero bytes", Bytes(16, 0), {run(16), 0}},
    };
    for (const PackCase& c : cases) EXPECT_EQ(pack(c.in), c.out) << c.name;
}

TEST(ByteRun1Packer, NeverEmitsTheNoOpAndStaysWithinItsBound) {
    // Every length from 2 to 300 over inputs mixing runs and literals.
    for (std::size_t n = 2; n <= 300; ++n) {
        Bytes in(n);
        for (std::size_t i = 0; i < n; ++i) in[i] = static_cast<std::uint8_t>((i * 7 / 5) % 3 == 0 ? 9 : i);
        const Bytes out = pack(in);
        ASSERT_LE(out.size(), static_cast<std::size_t>(packedBound(static_cast<std::int32_t>(n))));
        Bytes back;
        for (std::size_t i = 0; i < out.size();) {
            const auto control = static_cast<std::int8_t>(out[i++]);
            ASSERT_NE(control, -128) << n;
            if (control >= 0) {
                back.insert(back.end(), out.begin() + static_cast<std::ptrdiff_t>(i),
                            out.begin() + static_cast<std::ptrdiff_t>(i + control + 1));
                i += static_cast<std::size_t>(control) + 1;
            } else {
                back.insert(back.end(), static_cast<std::size_t>(1 - control), out[i++]);
            }
        }
        ASSERT_EQ(back, in) << n;
    }
}

TEST(PixelsToPlanes, OneWidePixelAt24BitsFillsEveryPlaneAndTheFillByteSpills) {
    // Host row: blue 0x0F, green 0xA5, red 0x81, fill byte 0xC3.
    const std::uint8_t row[4] = {0x0F, 0xA5, 0x81, 0xC3};
    std::vector<std::uint8_t> work(24 * 2, 0);
    std::vector<std::uint8_t*> planes(24);
    for (int k = 0; k < 24; ++k) planes[static_cast<std::size_t>(k)] = work.data() + 2 * k;
    pixelsToPlanes(row, 4, 24, planes.data(), 2);
    for (int k = 0; k < 24; ++k) {
        const std::uint8_t component = k < 8 ? 0x81 : k < 16 ? 0xA5 : 0x0F;
        const unsigned bit0 = (component >> (k % 8)) & 1u;
        EXPECT_EQ(planes[static_cast<std::size_t>(k)][0] >> 7, bit0) << "plane " << k;
        // Position 1 of planes 23..16 takes the fill byte, most significant bit first.
        const unsigned bit1 = k >= 16 ? (0xC3u >> (k - 16)) & 1u : 0u;
        EXPECT_EQ((planes[static_cast<std::size_t>(k)][0] >> 6) & 1u, bit1) << "plane " << k;
        EXPECT_EQ(planes[static_cast<std::size_t>(k)][0] & 0x3F, 0) << "plane " << k;
        EXPECT_EQ(planes[static_cast<std::size_t>(k)][1], 0) << "plane " << k;
    }
}

TEST(PixelsToPlanes, ThreeBitPixelsStraddleBytes) {
    // Pixels 5, 3, 6, 1, 7 at 3 bits: 101 011 110 001 111 and fill.
    const std::vector<std::uint32_t> values = {5, 3, 6, 1, 7};
    std::uint8_t row[4] = {0b10101111, 0b00011110, 0, 0};
    std::vector<std::uint8_t> work(3 * 2, 0);
    std::uint8_t* planes[3] = {work.data(), work.data() + 2, work.data() + 4};
    pixelsToPlanes(row, 4, 3, planes, 2);
    for (int k = 0; k < 3; ++k) {
        std::uint8_t want = 0;
        for (std::size_t x = 0; x < values.size(); ++x)
            if ((values[x] >> k) & 1u) want |= static_cast<std::uint8_t>(0x80u >> x);
        EXPECT_EQ(planes[k][0], want) << "plane " << k;
        EXPECT_EQ(planes[k][1], 0) << "plane " << k;
    }
}

}  // namespace
