// The fast pixels-to-planes conversion (each of its forms) and ByteRun1
// packer against the plain forms, on random rows of every width and every
// depth written (random fill bits in the host row included), and on packer
// inputs of every length with runs and literals of all sizes, random and
// at the lengths where packets are cut.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "ilbm/cpu_features.h"
#include "ilbm/write/byterun1_pack.h"
#include "ilbm/write/pixels_to_planes.h"
#include "tests/support/code_forms.h"
#include "tests/write/reference_write.h"

using namespace ilbm;

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint8_t kGuard = 0xA5;

std::vector<std::int32_t> testWidths() {
    std::vector<std::int32_t> widths;
    for (std::int32_t w = 1; w <= 80; ++w) widths.push_back(w);
    for (std::int32_t w : {127, 128, 129, 255, 320, 640, 1000, 4095, 4096}) widths.push_back(w);
    return widths;
}

struct Planes {
    Bytes bytes;  // the plane rows one after the other, then guard bytes
    std::vector<std::uint8_t*> rows;
};

Planes clearedPlanes(std::int32_t planes, std::int32_t planeRowBytes) {
    Planes p;
    p.bytes.assign(static_cast<std::size_t>(planes) * static_cast<std::size_t>(planeRowBytes) + 16, 0);
    for (std::size_t i = p.bytes.size() - 16; i < p.bytes.size(); ++i) p.bytes[i] = kGuard;
    for (std::int32_t k = 0; k < planes; ++k) p.rows.push_back(p.bytes.data() + k * planeRowBytes);
    return p;
}

using PlanesForm = void (*)(const std::uint8_t*, std::int32_t, std::int32_t, std::uint8_t* const*, std::int32_t);

const std::vector<ilbmtest::NamedForm<PlanesForm>> kPlanesForms =
    ilbmtest::codeForms<PlanesForm>(pixelsToPlanes, pixelsToPlanesPortable, ILBMTEST_SSE2_FORM(pixelsToPlanesSse2),
                                    ILBMTEST_AVX2_FORM(pixelsToPlanesAvx2));

void expectSamePlanes(const Bytes& row, std::int32_t rowBytes, std::int32_t planes, std::int32_t planeRowBytes) {
    Planes slow = clearedPlanes(planes, planeRowBytes);
    reference::pixelsToPlanes(row.data(), rowBytes, planes, slow.rows.data(), planeRowBytes);
    for (const auto& form : kPlanesForms) {
        Planes fast = clearedPlanes(planes, planeRowBytes);
        form.run(row.data(), rowBytes, planes, fast.rows.data(), planeRowBytes);
        ASSERT_EQ(fast.bytes, slow.bytes) << form.name << " form, " << planes << " planes, plane rows of "
                                          << planeRowBytes << " bytes, host row " << rowBytes << " bytes";
    }
}

TEST(FastPixelsToPlanes, MatchesTheBitByBitFormAtEveryWidthAndDepth) {
    std::mt19937 rng(20261222);
    std::vector<std::int32_t> depths = {1, 2, 3, 4, 5, 6, 7, 8, 24};
    for (std::int32_t planes : depths) {
        for (std::int32_t width : testWidths()) {
            const std::int32_t planeRowBytes = (width + 15) / 16 * 2;
            const std::int32_t bytesPerLine = (width * planes + 31) / 32 * 4;
            for (int trial = 0; trial < 3; ++trial) {
                Bytes row(static_cast<std::size_t>(bytesPerLine));
                for (auto& b : row) b = static_cast<std::uint8_t>(rng());  // fill bits too
                expectSamePlanes(row, bytesPerLine, planes, planeRowBytes);
                // A host row that ends anywhere, inside a pixel included.
                const auto cut = static_cast<std::int32_t>(1 + rng() % static_cast<std::uint32_t>(bytesPerLine));
                expectSamePlanes(row, cut, planes, planeRowBytes);
            }
        }
    }
}

TEST(FastPixelsToPlanes, LongerHostRowsStopAtThePlaneRowsEnd) {
    std::mt19937 rng(7);
    for (std::int32_t planes : {1, 3, 8, 24}) {
        const std::int32_t planeRowBytes = 4;
        Bytes row(static_cast<std::size_t>(planes) * 8 + 40);
        for (auto& b : row) b = static_cast<std::uint8_t>(rng());
        expectSamePlanes(row, static_cast<std::int32_t>(row.size()), planes, planeRowBytes);
    }
}

Bytes pack(std::int32_t (*packer)(const std::uint8_t*, std::int32_t, std::uint8_t*), const Bytes& in) {
    Bytes out(static_cast<std::size_t>(packedBound(static_cast<std::int32_t>(in.size()))), kGuard);
    const std::int32_t n = packer(in.data(), static_cast<std::int32_t>(in.size()), out.data());
    for (std::size_t i = static_cast<std::size_t>(n); i < out.size(); ++i) EXPECT_EQ(out[i], kGuard) << "past " << n;
    out.resize(static_cast<std::size_t>(n));
    return out;
}

using PackForm = std::int32_t (*)(const std::uint8_t*, std::int32_t, std::uint8_t*);

const std::vector<ilbmtest::NamedForm<PackForm>> kPackerForms =
    ilbmtest::codeForms<PackForm>(packByteRun1, packByteRun1Portable, ILBMTEST_SSE2_FORM(packByteRun1Sse2));

// The names of the packer forms whose packets are not the plain packer's;
// empty when all agree.
std::string formsDiffering(const Bytes& in) {
    const Bytes plain = pack(reference::packByteRun1, in);
    std::string names;
    for (const auto& form : kPackerForms)
        if (pack(form.run, in) != plain) names += std::string(" ") + form.name;
    return names;
}

// Stretches of equal bytes and of changing bytes of random lengths (up to
// past a packet's 128), from an alphabet small enough for chance pairs.
Bytes randomPackerInput(std::mt19937& rng, std::size_t count) {
    Bytes in;
    const std::uint32_t alphabet = 2 + rng() % 255;
    const std::uint32_t longest = 1 + rng() % 200;
    while (in.size() < count) {
        const std::size_t length = 1 + rng() % longest;
        const bool repeat = rng() % 2 == 0;
        const auto value = static_cast<std::uint8_t>(rng() % alphabet);
        for (std::size_t j = 0; j < length && in.size() < count; ++j)
            in.push_back(repeat ? value : static_cast<std::uint8_t>(rng() % alphabet));
    }
    return in;
}

TEST(FastPacker, MatchesThePlainFormOnRandomRowsOfEveryLength) {
    std::mt19937 rng(1985);
    std::vector<std::size_t> lengths;
    for (std::size_t n = 2; n <= 600; ++n) lengths.push_back(n);
    for (std::size_t n : {1023, 1024, 1025, 4096, 12288}) lengths.push_back(n);
    for (std::size_t n : lengths) {
        for (int trial = 0; trial < 8; ++trial) {
            const Bytes in = randomPackerInput(rng, n);
            ASSERT_EQ(formsDiffering(in), "") << n << " bytes, trial " << trial;
        }
    }
}

// Stretches of equal bytes and of bytes each different from the one before,
// with the lengths where packets are cut (127 to 130 and their doubles)
// and lengths past the 4096 bytes the packer looks at a time, so that
// stretches and literals cross those bounds and meet the input's end.
Bytes edgeLengthInput(std::mt19937& rng, std::size_t count) {
    static const std::size_t lengths[] = {1,   2,   3,   4,   16,  17,  126,  127,  128,  129,  130,
                                          131, 254, 255, 256, 257, 258, 4094, 4095, 4096, 4097, 5000};
    Bytes in;
    while (in.size() < count) {
        const std::size_t length = lengths[rng() % std::size(lengths)];
        const bool repeat = rng() % 2 == 0;
        std::uint8_t value = static_cast<std::uint8_t>(rng());
        if (!in.empty() && value == in.back()) ++value;  // a stretch starts where it is meant to
        for (std::size_t j = 0; j < length && in.size() < count; ++j) {
            in.push_back(value);
            if (!repeat) value = static_cast<std::uint8_t>(value + 1 + rng() % 254);
        }
    }
    // Endings that the rules for the input's end treat on their own: a
    // pair of equal bytes, a single different byte.
    if (count >= 2 && rng() % 3 == 0) in[count - 1] = in[count - 2];
    if (count >= 2 && rng() % 3 == 0) in[count - 1] = static_cast<std::uint8_t>(in[count - 2] + 1);
    return in;
}

TEST(FastPacker, MatchesThePlainFormWherePacketsAreCutAndAtTheEnd) {
    std::mt19937 rng(2026);
    for (std::size_t n = 2; n <= 700; ++n) {
        for (int trial = 0; trial < 6; ++trial) {
            const Bytes in = edgeLengthInput(rng, n);
            ASSERT_EQ(formsDiffering(in), "") << n << " bytes, trial " << trial;
        }
    }
    for (std::size_t n : {4095, 4096, 4097, 4226, 8191, 8192, 8193, 12288, 24 * 8192}) {
        for (int trial = 0; trial < 12; ++trial) {
            const Bytes in = edgeLengthInput(rng, n);
            ASSERT_EQ(formsDiffering(in), "") << n << " bytes, trial " << trial;
        }
    }
    // Long literals after a stretch, ending at every place around the end of
    // the first 4096 bytes: where the packer looks next, and the end.
    for (std::size_t lead = 2; lead <= 130; ++lead) {
        for (std::size_t n = 4090; n <= 4230; ++n) {
            Bytes in(lead, 0);
            for (std::size_t j = lead; j < n; ++j) in.push_back(static_cast<std::uint8_t>(j % 251 + 1));
            ASSERT_EQ(formsDiffering(in), "") << lead << " + " << n - lead;
        }
    }
    // Every ending of a literal, a stretch and a literal again, at every
    // length up to past two packets.
    for (std::size_t head = 0; head <= 260; ++head) {
        for (std::size_t run : {2, 3, 128, 129, 130}) {
            for (std::size_t tail : {0, 1, 2, 3, 127, 128, 129, 130}) {
                Bytes in;
                for (std::size_t j = 0; j < head; ++j) in.push_back(static_cast<std::uint8_t>(j % 200 + 1));
                in.insert(in.end(), run, 0);
                for (std::size_t j = 0; j < tail; ++j) in.push_back(static_cast<std::uint8_t>(j % 200 + 1));
                for (bool pairAtEnd : {false, true}) {
                    if (pairAtEnd) in.back() = in[in.size() - 2];
                    ASSERT_EQ(formsDiffering(in), "")
                        << head << " + " << run << " + " << tail << (pairAtEnd ? ", pair at the end" : "");
                }
            }
        }
    }
}

TEST(FastPacker, MatchesThePlainFormOnPlaneRowsOfRandomPixels) {
    // Rows as the writer packs them: plane rows of random and of smooth
    // pixels, at the depths written.
    std::mt19937 rng(42);
    for (std::int32_t planes : {1, 4, 8, 24}) {
        for (std::int32_t width : testWidths()) {
            const std::int32_t planeRowBytes = (width + 15) / 16 * 2;
            const std::int32_t bytesPerLine = (width * planes + 31) / 32 * 4;
            Bytes row(static_cast<std::size_t>(bytesPerLine));
            const bool smooth = rng() % 2 == 0;
            for (std::size_t i = 0; i < row.size(); ++i)
                row[i] = static_cast<std::uint8_t>(smooth ? (i / 7) + (rng() % 8 == 0) : rng());
            Planes p = clearedPlanes(planes, planeRowBytes);
            pixelsToPlanes(row.data(), bytesPerLine, planes, p.rows.data(), planeRowBytes);
            for (std::int32_t k = 0; k < planes; ++k) {
                const Bytes plane(p.rows[static_cast<std::size_t>(k)], p.rows[static_cast<std::size_t>(k)] + planeRowBytes);
                ASSERT_EQ(formsDiffering(plane), "")
                    << planes << " planes, width " << width << ", plane " << k;
            }
        }
    }
}

}  // namespace
