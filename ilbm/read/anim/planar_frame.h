// A decoded animation frame: its rows one after the other, each as an
// interleaved ILBM row holds it (the row of plane 0, then of plane 1, ...),
// colour planes only. A row can be handed to plane conversion as it stands.
#pragma once
#include <cstdint>

namespace ilbm {

struct PlanarFrame {
    std::uint8_t* bits;          // height * rowBytes() bytes
    std::int32_t planes;
    std::int32_t planeRowBytes;  // bytes of one plane row, even
    std::int32_t height;

    std::int32_t rowBytes() const { return planes * planeRowBytes; }
    std::uint8_t* row(std::int32_t y) const { return bits + static_cast<std::int64_t>(y) * rowBytes(); }
};

}  // namespace ilbm
