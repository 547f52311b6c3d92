#include "ilbm/read/plane_convert.h"

#include <cstring>

namespace {

// Writes bits most significant first into a bounded target.
struct BitWriter {
    std::uint8_t* out;
    std::int64_t bitsLeft;
    std::int64_t bit = 0;

    bool full() const { return bitsLeft <= 0; }
    void put(unsigned value) {
        if (value) out[bit >> 3] |= static_cast<std::uint8_t>(0x80u >> (bit & 7));
        ++bit;
        --bitsLeft;
    }
};

}  // namespace

void planesToPixels(std::uint8_t* const* planeRows, std::int32_t planes, std::int32_t planeRowBytes,
                    std::uint8_t* target, std::int32_t targetBytes) {
    if (targetBytes <= 0) return;
    std::memset(target, 0, static_cast<std::size_t>(targetBytes));
    if (planes <= 0) return;
    BitWriter writer{target, static_cast<std::int64_t>(targetBytes) * 8};
    const std::int64_t columns = static_cast<std::int64_t>(planeRowBytes) * 8;
    for (std::int64_t column = 0; column < columns && !writer.full(); ++column) {
        const auto byte = static_cast<std::size_t>(column >> 3);
        const unsigned shift = 7u - static_cast<unsigned>(column & 7);
        for (std::int32_t plane = planes - 1; plane >= 0 && !writer.full(); --plane) {
            writer.put((planeRows[plane][byte] >> shift) & 1u);
        }
    }
}
