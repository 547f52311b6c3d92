#include "ilbm/read/rgbn/run_pixels.h"

#include "core/result_codes.h"
#include "ilbm/chunk_ids.h"

namespace ilbm {

namespace {

// The next word: its colour into the stream, its count into `count`.
bool readRun(std::int32_t form, const std::uint8_t* body, std::int32_t length, RunPixelStream& s,
             std::uint32_t& count) {
    if (form == RUN_PIXELS_RGB8) {
        if (length - s.at < 4) return false;
        const std::uint8_t* w = body + s.at;
        s.red = w[0];
        s.green = w[1];
        s.blue = w[2];
        count = w[3] & 0x7F;
        s.at += 4;
    } else {
        if (length - s.at < 2) return false;
        const std::uint32_t w = loadBe16(body + s.at);
        // 4-bit components to 8 bits: 0xF becomes 0xFF.
        s.red = static_cast<std::uint8_t>((w >> 12) * 17);
        s.green = static_cast<std::uint8_t>(((w >> 8) & 0xF) * 17);
        s.blue = static_cast<std::uint8_t>(((w >> 4) & 0xF) * 17);
        count = w & 0x7;
        s.at += 2;
    }
    if (count != 0) return true;
    if (length - s.at < 1) return false;
    count = body[s.at++];
    if (count != 0) return true;
    if (length - s.at < 2) return false;
    count = loadBe16(body + s.at);
    s.at += 2;
    return count != 0;
}

}  // namespace

std::int32_t decodeRunPixelRow(std::int32_t form, const std::uint8_t* body, std::int32_t length,
                               RunPixelStream& stream, std::uint8_t* hostRow, std::int32_t width) {
    std::int32_t x = 0;
    while (x < width) {
        if (stream.runLeft == 0 && !readRun(form, body, length, stream, stream.runLeft)) return FLT_ERR_BAD_FORMAT;
        const std::uint32_t room = static_cast<std::uint32_t>(width - x);
        const std::uint32_t take = stream.runLeft < room ? stream.runLeft : room;
        for (std::uint32_t i = 0; i < take; ++i, ++x) {
            hostRow[3 * x] = stream.blue;
            hostRow[3 * x + 1] = stream.green;
            hostRow[3 * x + 2] = stream.red;
        }
        stream.runLeft -= take;
    }
    return FLT_SUCCESS;
}

}  // namespace ilbm
