#include "tests/read/reference_convert.h"

#include <cstring>

namespace reference {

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

unsigned hamField(const std::uint8_t* values, std::int32_t planes, std::int32_t index) {
    unsigned value = 0;
    std::int64_t bit = static_cast<std::int64_t>(index) * planes;
    for (std::int32_t k = 0; k < planes; ++k, ++bit) {
        value = (value << 1) | ((values[bit >> 3] >> (7 - (bit & 7))) & 1u);
    }
    return value & 0xFFu;
}

void decodeHamRow(const std::uint8_t* values, std::int32_t planes, std::int32_t width,
                  const std::uint8_t* baseColors, std::int32_t baseCount, std::uint8_t* const* pixels) {
    // Five planes as HAM6: the top plane is the low control bit.
    const bool ham6 = planes == 5 || planes == 6;
    const unsigned shift = ham6 ? 4 : 6;
    const unsigned controlMask = ham6 ? 0x30 : 0xC0;
    const unsigned dataMask = ~controlMask & 0xFFu;
    const unsigned dataShift = 8 - shift;
    const unsigned keepMask = (1u << dataShift) - 1;

    // A row starts from colour 0 (black when there is none).
    std::uint8_t red = 0, green = 0, blue = 0;
    if (baseCount > 0) {
        blue = baseColors[0];
        green = baseColors[1];
        red = baseColors[2];
    }
    for (std::int32_t x = 0; x < width; ++x) {
        const unsigned v = hamField(values, planes, x);
        const unsigned control = (v & controlMask) >> shift;
        const unsigned data = v & dataMask;
        switch (control) {
            case 0:
                if (static_cast<std::int32_t>(data) < baseCount) {
                    blue = baseColors[4 * data];
                    green = baseColors[4 * data + 1];
                    red = baseColors[4 * data + 2];
                } else {
                    red = green = blue = 0;
                }
                break;
            // Five planes: the 4-bit value scaled to 8 bits, nothing kept.
            case 1: blue = planes == 5 ? static_cast<std::uint8_t>(data * 17) : static_cast<std::uint8_t>((blue & keepMask) | (data << dataShift)); break;
            case 2: red = static_cast<std::uint8_t>((red & keepMask) | (data << dataShift)); break;
            default: green = static_cast<std::uint8_t>((green & keepMask) | (data << dataShift)); break;
        }
        std::uint8_t* pixel = pixels[x];
        pixel[0] = red;
        pixel[1] = green;
        pixel[2] = blue;
    }
}

}  // namespace reference
