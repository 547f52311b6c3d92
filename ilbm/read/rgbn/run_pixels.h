// FORM RGB8 and FORM RGBN bodies: a stream of colour words, each with a
// repeat count, that runs on from row to row.
#pragma once
#include <cstdint>

namespace ilbm {

enum RunPixelForm : std::int32_t {
    RUN_PIXELS_RGB8 = 0,  // 32-bit words: red, green, blue bytes, genlock bit, 7-bit count
    RUN_PIXELS_RGBN = 1,  // 16-bit words: 4 bits of red, green, blue, genlock bit, 3-bit count
};

// Where the stream stands between rows: the next word's position and
// what is left of the current run.
struct RunPixelStream {
    std::int32_t at;
    std::uint32_t runLeft;
    std::uint8_t blue, green, red;
};

// `width` pixels as blue, green, red bytes (a 24-plane ILBM's order) from
// the body's `length` bytes. A count of 0 takes the next byte as the
// count, and when that is 0 too, the next word. The genlock bit is not
// applied. A body that ends inside a word, a count or the row, or a count
// that is 0 in all its forms, is FLT_ERR_BAD_FORMAT.
std::int32_t decodeRunPixelRow(std::int32_t form, const std::uint8_t* body, std::int32_t length,
                               RunPixelStream& stream, std::uint8_t* hostRow, std::int32_t width);

}  // namespace ilbm
