#include "ilbm/read/vertical_rle.h"

#include "core/result_codes.h"
#include "iff/iff_bytes.h"

namespace ilbm {

namespace {

// Where the words go: down each column, then to the next column.
struct ColumnWriter {
    std::uint8_t* plane;
    std::int64_t rowBytes, height, total;  // total: words of the plane
    std::int64_t written = 0;

    bool full() const { return written >= total; }
    void put(std::uint8_t high, std::uint8_t low) {
        std::uint8_t* at = plane + (written % height) * rowBytes + 2 * (written / height);
        at[0] = high;
        at[1] = low;
        ++written;
    }
};

}  // namespace

std::int32_t decodeVerticalPlane(const std::uint8_t* data, std::int32_t length, std::uint8_t* plane,
                                 std::int32_t planeRowBytes, std::int32_t height) {
    ColumnWriter out{plane, planeRowBytes, height, static_cast<std::int64_t>(planeRowBytes / 2) * height};
    if (out.full()) return FLT_SUCCESS;
    if (length < 2) return FLT_ERR_BAD_FORMAT;
    const std::int32_t commandEnd = static_cast<std::int32_t>(loadBe16(data));
    if (commandEnd < 2 || commandEnd > length) return FLT_ERR_BAD_FORMAT;
    std::int32_t command = 2, word = commandEnd;
    const auto wordsLeft = [&] { return (length - word) / 2; };
    const auto takeCount = [&](std::int64_t& n) {
        if (wordsLeft() < 1) return false;
        n = loadBe16(data + word);
        word += 2;
        return true;
    };
    while (!out.full()) {
        if (command >= commandEnd) return FLT_ERR_BAD_FORMAT;
        const auto c = static_cast<std::int8_t>(data[command++]);
        std::int64_t n = 0;
        bool copy = false;
        if (c == 0 || c == 1) {
            if (!takeCount(n)) return FLT_ERR_BAD_FORMAT;
            copy = c == 0;
        } else if (c < 0) {
            n = -c;
            copy = true;
        } else {
            n = c;
        }
        if (copy) {
            for (; n > 0 && !out.full(); --n) {
                if (wordsLeft() < 1) return FLT_ERR_BAD_FORMAT;
                out.put(data[word], data[word + 1]);
                word += 2;
            }
        } else {
            if (wordsLeft() < 1) return FLT_ERR_BAD_FORMAT;
            const std::uint8_t high = data[word], low = data[word + 1];
            word += 2;
            for (; n > 0 && !out.full(); --n) out.put(high, low);
        }
    }
    return FLT_SUCCESS;
}

}  // namespace ilbm
