#include "ilbm/read/deep/deep_pixels.h"

#include <cstring>

#include "core/result_codes.h"
#include "ilbm/chunk_ids.h"

namespace ilbm {

void deepRowToHost(const DeepLayout& layout, const std::uint8_t* filePixels, std::uint8_t* hostRow,
                   std::int32_t hostBytes) {
    const std::int32_t n = layout.pixelBytes;
    if (n == 3 && layout.hostFromFile[0] == 2 && layout.hostFromFile[2] == 0) {
        // R, G, B in the file, the commonest layout.
        for (std::int32_t x = 0; x < layout.width; ++x) {
            hostRow[3 * x] = filePixels[3 * x + 2];
            hostRow[3 * x + 1] = filePixels[3 * x + 1];
            hostRow[3 * x + 2] = filePixels[3 * x];
        }
    } else {
        for (std::int32_t x = 0; x < layout.width; ++x)
            for (std::int32_t i = 0; i < n; ++i) hostRow[n * x + i] = filePixels[n * x + layout.hostFromFile[i]];
    }
    const std::int32_t used = n * layout.width;
    if (hostBytes > used) std::memset(hostRow + used, 0, static_cast<std::size_t>(hostBytes - used));
}

std::int32_t decodeTvdcRow(const DeepLayout& layout, const std::int16_t* table, const std::uint8_t* data,
                           std::int32_t length, std::int32_t* at, std::uint8_t* filePixels) {
    // Nibble positions, two to a byte, high nibble first.
    std::int64_t nibble = static_cast<std::int64_t>(*at) * 2;
    const std::int64_t nibbles = static_cast<std::int64_t>(length) * 2;
    const std::int32_t step = layout.elements;
    for (std::int32_t e = 0; e < layout.elements; ++e) {
        std::uint8_t value = 0;
        std::int32_t x = 0;
        while (x < layout.width) {
            if (nibble >= nibbles) return FLT_ERR_BAD_FORMAT;
            const std::uint8_t byte = data[nibble >> 1];
            const std::int32_t index = (nibble & 1) != 0 ? byte & 0xF : byte >> 4;
            ++nibble;
            const std::int16_t delta = table[index];
            if (delta != 0) {
                value = static_cast<std::uint8_t>(value + delta);
                filePixels[x * step + e] = value;
                ++x;
                continue;
            }
            if (nibble >= nibbles) return FLT_ERR_BAD_FORMAT;
            const std::uint8_t countByte = data[nibble >> 1];
            std::int32_t repeat = ((nibble & 1) != 0 ? countByte & 0xF : countByte >> 4) + 1;
            ++nibble;
            if (repeat > layout.width - x) repeat = layout.width - x;
            for (; repeat > 0; --repeat, ++x) filePixels[x * step + e] = value;
        }
        nibble = (nibble + 1) & ~std::int64_t{1};
    }
    *at = static_cast<std::int32_t>(nibble >> 1);
    return FLT_SUCCESS;
}

std::int32_t parseTvdcTable(const std::uint8_t* data, std::int32_t length, std::int16_t* table) {
    if (length < TVDC_TABLE_BYTES) return FLT_ERR_BAD_FORMAT;
    for (std::int32_t i = 0; i < 16; ++i) table[i] = static_cast<std::int16_t>(loadBe16(data + 2 * i));
    return FLT_SUCCESS;
}

}  // namespace ilbm
