// The ANHD chunk of an animation frame: how its delta is coded and which
// earlier picture it changes.
#pragma once
#include <cstdint>

namespace ilbm {

struct AnimHeader {
    std::int32_t operation;   // the delta method: 0 a whole BODY, 5, 7, 8 vertical deltas
    std::int32_t interleave;  // frames back the delta changes; 0 means two (double buffering)
    std::uint32_t bits;       // option bits: ANHD_LONG_DATA, ANHD_XOR
    std::uint32_t relTime;    // display time after the previous frame, 1/60 s
};

inline constexpr std::uint32_t ANHD_LONG_DATA = 0x1;  // methods 7 and 8: long words, not words
inline constexpr std::uint32_t ANHD_XOR = 0x2;        // data are XOR-ed into the picture, not stored

// The fields up to and including the option bits; the 16 reserved bytes
// after them are not needed.
inline constexpr std::int32_t ANHD_MIN_LENGTH = 24;

// FLT_ERR_BAD_FORMAT when `length` is shorter than ANHD_MIN_LENGTH.
std::int32_t parseAnimHeader(const std::uint8_t* data, std::int32_t length, AnimHeader& header);

// How many frames back frame k's delta reaches.
constexpr std::int32_t frameDistance(const AnimHeader& header) {
    return header.interleave == 0 ? 2 : header.interleave;
}

// The frame a delta of frame `frame` (1-based) applies to, `distance` back:
// frame 1 while the frame that far back does not exist.
constexpr std::int32_t deltaBaseFrame(std::int32_t frame, std::int32_t distance) {
    return frame - distance >= 1 ? frame - distance : 1;
}

}  // namespace ilbm
