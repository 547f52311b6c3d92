// HAM6 and HAM8 from 24-bit pixels. Each pixel of a HAM row either sets a
// base colour of the map or takes the pixel to its left and modifies one
// component: its high bits (4 in HAM6, 6 in HAM8) become the pixel's data
// bits, its low bits stay those of the left pixel, as the readers here
// (the module's and ilbmtoppm) decode it. The first pixel of every row
// sets a base colour, since decoders differ on what lies left of it.
#pragma once
#include <cstdint>
#include <vector>

#include "tool/base/picture.h"

namespace ilbmtool {

struct HamImage {
    std::int32_t planes = 0;   // 6 or 8
    std::vector<Rgb8> base;    // 2^(planes - 2) colours
    std::vector<std::uint8_t> codes;  // one pixel value per pixel, row after row
};

enum class HamSearch {
    Greedy,  // each pixel the closer of a base colour or one modify, no look-ahead
    Beam,    // along each row, the cheapest run of choices kept among many
};

// `rgb` holds red, green, blue bytes, row after row. The base colours are
// chosen by k-means; with HamSearch::Beam they are then re-fitted to the
// pixels that set them, and each row is searched with look-ahead.
HamImage encodeHam(const std::uint8_t* rgb, std::int32_t width, std::int32_t height, std::int32_t planes,
                   HamSearch search);

// The colours a reader shows for the codes: red, green, blue bytes.
std::vector<std::uint8_t> decodeHam(const HamImage& image, std::int32_t width, std::int32_t height);

// `count` colours for `rgb` by k-means (a fixed start, so the same image
// always gives the same colours).
std::vector<Rgb8> kMeansColours(const std::uint8_t* rgb, std::size_t pixels, std::size_t count);

}  // namespace ilbmtool
