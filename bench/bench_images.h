// The images the benchmarks decode: 4096 x 4096, ByteRun1, made with the
// test builder. Content mixes smooth gradients (runs) with noise in the low
// bits (literals), so both packet kinds carry real weight.
#pragma once
#include <cstdint>
#include <string>

#include "tests/support/ilbm_builder.h"

namespace ilbmbench {

// Deep24: the pixels of Rgb24 as a FORM DEEP (R, G, B bytes, ByteRun1 rows).
enum class BigImage { Rgb24, Ham8, Indexed8, Deep24 };

constexpr std::uint32_t kBigSide = 4096;

const char* fileNameOf(BigImage kind);
// The image itself, made on first use and then kept.
const ilbmtest::Image& bigImage(BigImage kind);
// The whole file, built on first use and then kept.
const ilbmtest::Bytes& bigImageFile(BigImage kind);
// The file written once into a temporary folder; its path.
const std::string& bigImagePath(BigImage kind);

// Deterministic noise for pixel values and random rows.
struct Noise {
    std::uint64_t state;
    std::uint32_t next() {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return static_cast<std::uint32_t>(state >> 16);
    }
};

}  // namespace ilbmbench
