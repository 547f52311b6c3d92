#include "ilbm/write/pixels_to_planes.h"

void pixelsToPlanes(const std::uint8_t* row, std::int32_t rowBytes, std::int32_t planes,
                    std::uint8_t* const* planeRows, std::int32_t planeRowBytes) {
    const std::int64_t inputBits = static_cast<std::int64_t>(rowBytes) * 8;
    const std::int64_t columns = static_cast<std::int64_t>(planeRowBytes) * 8;
    std::int64_t bit = 0;
    for (std::int64_t column = 0; column < columns && bit < inputBits; ++column) {
        const auto byte = static_cast<std::size_t>(column >> 3);
        const auto mask = static_cast<std::uint8_t>(0x80u >> (column & 7));
        // The first bit of a pixel is its most significant: it goes to the
        // highest plane. A row that ends inside a pixel leaves the rest 0.
        for (std::int32_t plane = planes - 1; plane >= 0 && bit < inputBits; --plane, ++bit) {
            if ((row[bit >> 3] >> (7 - (bit & 7))) & 1u) planeRows[plane][byte] |= mask;
        }
    }
}
