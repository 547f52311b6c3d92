// Animation frames for tests: ANHD chunks, planar frames, and an encoder
// of the vertical delta methods, so a test states the pictures and gets
// the delta that turns one into the other.
#pragma once
#include <cstdint>
#include <optional>
#include <vector>

#include "tests/support/ilbm_builder.h"

namespace ilbmtest {

inline constexpr std::uint32_t ANHD_LONG = 0x1;
inline constexpr std::uint32_t ANHD_XOR_BIT = 0x2;

Bytes anhdData(std::uint8_t operation, std::uint32_t bits = 0, std::uint8_t interleave = 0);
Bytes anhd(std::uint8_t operation, std::uint32_t bits = 0, std::uint8_t interleave = 0);

// A frame as the decoder holds it: per row, the row of each plane in turn
// (planarRow without a mask), rows one after the other.
Bytes planarFrame(const std::vector<std::uint32_t>& pixels, std::uint32_t width, std::uint32_t height,
                  std::uint32_t planes);

struct DeltaGeometry {
    std::uint32_t planes = 1;
    std::uint32_t planeRowBytes = 2;
    std::uint32_t height = 1;
};

// The DLTA data of method 5, 7 or 8 that turns `before` into `after`
// (both planar frames of `g`): skips over unchanged rows, runs of three or
// more equal values, literal values otherwise; a plane with no change gets
// pointer 0. `bits` as in the ANHD (long data for 7 and 8, XOR).
Bytes verticalDelta(int method, std::uint32_t bits, const DeltaGeometry& g, const Bytes& before, const Bytes& after);

// The 16 pointers of a DLTA (offsets from its start), then `lists`.
Bytes deltaWithPointers(const std::vector<std::uint32_t>& pointers, const Bytes& lists);

// One frame after the first: the picture it shows and how it is coded.
// Method 0 stores the picture as a BODY; 5, 7 and 8 a delta from the
// picture `interleave` frames back (0: two), or from frame 1 while that
// frame does not exist.
struct AnimStep {
    std::vector<std::uint32_t> pixels;
    int method = 5;
    std::uint32_t bits = 0;
    std::uint8_t interleave = 0;
    std::optional<std::vector<Rgb>> colors;  // a CMAP of the frame's own
};

// The FORM ILBM of every frame: `first` whole (with an ANHD), then each
// step. The frames of a FORM ANIM, to be put in one (or in nested ones).
std::vector<Bytes> animFrames(const Image& first, const std::vector<AnimStep>& steps);
Bytes anim(const std::vector<Bytes>& members);

}  // namespace ilbmtest
