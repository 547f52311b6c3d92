#include "ilbm/read/ham_decode.h"

namespace {

unsigned fieldAt(const std::uint8_t* values, std::int32_t planes, std::int32_t index) {
    unsigned value = 0;
    std::int64_t bit = static_cast<std::int64_t>(index) * planes;
    for (std::int32_t k = 0; k < planes; ++k, ++bit) {
        value = (value << 1) | ((values[bit >> 3] >> (7 - (bit & 7))) & 1u);
    }
    return value & 0xFFu;
}

}  // namespace

void decodeHamRow(const std::uint8_t* values, std::int32_t planes, std::int32_t width,
                  const std::uint8_t* baseColors, std::int32_t baseCount, std::uint8_t* const* pixels) {
    const bool ham6 = planes == 6;
    const unsigned shift = ham6 ? 4 : 6;
    const unsigned controlMask = ham6 ? 0x30 : 0xC0;
    const unsigned dataMask = ~controlMask & 0xFFu;
    const unsigned dataShift = 8 - shift;
    const unsigned keepMask = (1u << dataShift) - 1;

    std::uint8_t red = 0, green = 0, blue = 0;  // every row starts from black
    for (std::int32_t x = 0; x < width; ++x) {
        const unsigned v = fieldAt(values, planes, x);
        const unsigned control = (v & controlMask) >> shift;
        const unsigned data = v & dataMask;
        switch (control) {
            case 0:
                // A base index the colour table does not hold gives black.
                if (static_cast<std::int32_t>(data) < baseCount) {
                    blue = baseColors[4 * data];
                    green = baseColors[4 * data + 1];
                    red = baseColors[4 * data + 2];
                } else {
                    red = green = blue = 0;
                }
                break;
            case 1: blue = static_cast<std::uint8_t>((blue & keepMask) | (data << dataShift)); break;
            case 2: red = static_cast<std::uint8_t>((red & keepMask) | (data << dataShift)); break;
            default: green = static_cast<std::uint8_t>((green & keepMask) | (data << dataShift)); break;
        }
        std::uint8_t* pixel = pixels[x];
        pixel[0] = red;
        pixel[1] = green;
        pixel[2] = blue;
    }
}
