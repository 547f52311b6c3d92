// The fast plane-to-pixel conversion and HAM decoding (each form of the
// conversion forced in turn) against the plain bit-by-bit forms, on random rows of many widths and plane counts, with
// random spare bits and the target lengths the row reader uses, and with
// random truncations of the target.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "core/filter_context.h"
#include "ilbm/bit_transpose.h"
#include "ilbm/cpu_features.h"
#include "ilbm/read/decode/ham_decode.h"
#include "ilbm/read/decode/plane_convert.h"
#include "tests/support/code_forms.h"
#include "tests/read/reference_convert.h"

using namespace ilbm;

namespace {

using Bytes = std::vector<std::uint8_t>;

struct PlaneRow {
    Bytes raw;
    std::vector<std::uint8_t*> rows;
};

// Random plane rows of a `width`-pixel row: every bit random, spare
// columns past the width included.
PlaneRow randomPlanes(std::mt19937& rng, std::int32_t width, std::int32_t planes) {
    const std::int32_t planeRowBytes = planeRowBytesFor(width);
    PlaneRow row;
    row.raw.resize(static_cast<std::size_t>(planes) * static_cast<std::size_t>(planeRowBytes));
    for (auto& b : row.raw) b = static_cast<std::uint8_t>(rng());
    for (std::int32_t k = 0; k < planes; ++k) row.rows.push_back(row.raw.data() + k * planeRowBytes);
    return row;
}

using ConvertForm = void (*)(std::uint8_t* const*, std::int32_t, std::int32_t, std::uint8_t*, std::int32_t);

const std::vector<ilbmtest::NamedForm<ConvertForm>> kFastForms =
    ilbmtest::codeForms<ConvertForm>(planesToPixels, planesToPixelsPortable, ILBMTEST_SSE2_FORM(planesToPixelsSse2));

// Converts with each fast form and the plain one into targets prefilled
// with different garbage: every target byte must be written, and alike.
void expectSameConversion(const PlaneRow& row, std::int32_t planes, std::int32_t planeRowBytes,
                          std::int32_t targetBytes) {
    Bytes slow(static_cast<std::size_t>(targetBytes) + 8, 0x5A);
    reference::planesToPixels(row.rows.data(), planes, planeRowBytes, slow.data(), targetBytes);
    for (const auto& form : kFastForms) {
        Bytes fast(static_cast<std::size_t>(targetBytes) + 8, 0xA5);
        form.run(row.rows.data(), planes, planeRowBytes, fast.data(), targetBytes);
        ASSERT_EQ(Bytes(fast.begin(), fast.begin() + targetBytes), Bytes(slow.begin(), slow.begin() + targetBytes))
            << form.name << " form, " << planes << " planes, plane rows of " << planeRowBytes << " bytes, target "
            << targetBytes;
        for (std::size_t i = static_cast<std::size_t>(targetBytes); i < fast.size(); ++i) {
            ASSERT_EQ(fast[i], 0xA5) << form.name << " form wrote past the target at " << i;
        }
    }
}

std::vector<std::int32_t> testWidths() {
    std::vector<std::int32_t> widths;
    for (std::int32_t w = 1; w <= 80; ++w) widths.push_back(w);
    // Around the 128-pixel blocks of the vector forms too.
    for (std::int32_t w : {127, 128, 129, 255, 256, 257, 320, 383, 384, 385, 640, 1000, 4095, 4096}) widths.push_back(w);
    return widths;
}

std::vector<std::int32_t> testPlaneCounts() {
    std::vector<std::int32_t> planes;
    for (std::int32_t p = 1; p <= 8; ++p) planes.push_back(p);
    for (std::int32_t p : {9, 12, 13, 16, 17, 24, 31, 32, 33, 40, 63, 100, 128, 200, 255}) planes.push_back(p);
    return planes;
}

// Both word forms of the 8 x 8 bit transpose (the 32-bit one is what
// 32-bit targets run) against the definition, bit 8i + k to bit 8k + i:
// every single bit, then random words.
TEST(BitTranspose, BothWordFormsMoveEveryBitWhereTheDefinitionSays) {
    const auto defined = [](std::uint64_t x) {
        std::uint64_t out = 0;
        for (unsigned i = 0; i < 8; ++i) {
            for (unsigned k = 0; k < 8; ++k) out |= ((x >> (8 * i + k)) & 1u) << (8 * k + i);
        }
        return out;
    };
    std::vector<std::uint64_t> words;
    for (unsigned bit = 0; bit < 64; ++bit) words.push_back(std::uint64_t{1} << bit);
    std::mt19937_64 rng(5);
    for (int n = 0; n < 2000; ++n) words.push_back(rng());
    for (const std::uint64_t x : words) {
        ASSERT_EQ(bits::transpose8x8Wide(x), defined(x)) << std::hex << x;
        ASSERT_EQ(bits::transpose8x8Halves(x), defined(x)) << std::hex << x;
    }
}

TEST(FastPlanesToPixels, MatchesBitByBitAtTheRowReadersTargetLength) {
    std::mt19937 rng(1);
    for (std::int32_t planes : testPlaneCounts()) {
        for (std::int32_t width : testWidths()) {
            if (planes > 40 && width > 320) continue;  // keeps the run short; the paths are the same
            const PlaneRow row = randomPlanes(rng, width, planes);
            const std::int32_t planeRowBytes = planeRowBytesFor(width);
            expectSameConversion(row, planes, planeRowBytes, hostBytesPerLine(width, planes));
            if (planes <= 8) expectSameConversion(row, planes, planeRowBytes, (width + 3) & ~3);  // HAM values
        }
    }
}

TEST(FastPlanesToPixels, MatchesBitByBitWhenTheTargetIsCutAnywhere) {
    std::mt19937 rng(2);
    for (std::int32_t planes : testPlaneCounts()) {
        for (std::int32_t width : {1, 7, 16, 17, 33, 64, 80, 200}) {
            const PlaneRow row = randomPlanes(rng, width, planes);
            const std::int32_t planeRowBytes = planeRowBytesFor(width);
            const std::int32_t full = planes * planeRowBytes;
            // Every length around the full conversion, some inside a byte
            // column, and lengths beyond it that must end in zeros.
            for (int trial = 0; trial < 24; ++trial) {
                const std::int32_t targetBytes = 1 + static_cast<std::int32_t>(rng() % static_cast<unsigned>(full + 40));
                expectSameConversion(row, planes, planeRowBytes, targetBytes);
            }
            expectSameConversion(row, planes, planeRowBytes, full);
            expectSameConversion(row, planes, planeRowBytes, full - 1);
            expectSameConversion(row, planes, planeRowBytes, full + 1);
        }
    }
}

TEST(FastPlanesToPixels, EmptyInputsClearTheTarget) {
    std::uint8_t plane[2] = {0xFF, 0xFF};
    std::uint8_t* rows[1] = {plane};
    for (const auto& form : kFastForms) {
        Bytes target(6, 0xA5);
        form.run(rows, 0, 2, target.data(), 6);
        EXPECT_EQ(target, Bytes(6, 0)) << form.name;
        target.assign(6, 0xA5);
        form.run(rows, 1, 0, target.data(), 6);
        EXPECT_EQ(target, Bytes(6, 0)) << form.name;
        target.assign(6, 0xA5);
        form.run(rows, 1, 2, target.data(), 0);
        EXPECT_EQ(target, Bytes(6, 0xA5)) << form.name;
    }
}

TEST(FastHamDecode, FieldsAndPixelsMatchBitByBit) {
    std::mt19937 rng(3);
    for (std::int32_t planes = 1; planes <= 8; ++planes) {
        for (std::int32_t width : testWidths()) {
            const std::int32_t w4 = (width + 3) & ~3;
            Bytes values(static_cast<std::size_t>(w4));
            for (auto& b : values) b = static_cast<std::uint8_t>(rng());
            // Base tables shorter than the largest index as well as full ones.
            for (std::int32_t baseCount : {0, 5, 16, 64, 256}) {
                Bytes base(4 * 256);
                for (auto& b : base) b = static_cast<std::uint8_t>(rng());
                // The rows are longer than the pixels: nothing may land past them.
                Bytes fast(3 * static_cast<std::size_t>(w4), 0xA5), slow(3 * static_cast<std::size_t>(w4), 0xA5);
                std::vector<std::uint8_t*> slowPixels;
                for (std::int32_t x = 0; x < width; ++x) slowPixels.push_back(slow.data() + 3 * x);
                decodeHamRow(values.data(), planes, width, base.data(), baseCount, fast.data());
                reference::decodeHamRow(values.data(), planes, width, base.data(), baseCount, slowPixels.data());
                ASSERT_EQ(fast, slow) << planes << " planes, width " << width << ", " << baseCount << " base colours";
            }
        }
    }
}

// The values a HAM row reader decodes come from the conversion itself:
// the two fast steps in a row against the two plain ones.
TEST(FastHamDecode, WholeHamRowsMatchBitByBit) {
    std::mt19937 rng(4);
    for (std::int32_t planes : {6, 8}) {
        for (std::int32_t width : testWidths()) {
            const PlaneRow row = randomPlanes(rng, width, planes);
            const std::int32_t w4 = (width + 3) & ~3;
            Bytes base(4 * 64);
            for (auto& b : base) b = static_cast<std::uint8_t>(rng());
            Bytes slowValues(static_cast<std::size_t>(w4));
            reference::planesToPixels(row.rows.data(), planes, planeRowBytesFor(width), slowValues.data(), w4);
            Bytes slow(3 * static_cast<std::size_t>(width));
            std::vector<std::uint8_t*> slowPixels;
            for (std::int32_t x = 0; x < width; ++x) slowPixels.push_back(slow.data() + 3 * x);
            reference::decodeHamRow(slowValues.data(), planes, width, base.data(), 64, slowPixels.data());
            for (const auto& form : kFastForms) {
                Bytes fastValues(static_cast<std::size_t>(w4));
                form.run(row.rows.data(), planes, planeRowBytesFor(width), fastValues.data(), w4);
                Bytes fast(3 * static_cast<std::size_t>(width));
                decodeHamRow(fastValues.data(), planes, width, base.data(), 64, fast.data());
                ASSERT_EQ(fast, slow) << form.name << " form, " << planes << " planes, width " << width;
            }
        }
    }
}

}  // namespace
