#include "ilbm/read/anim/vertical_delta.h"

#include "core/result_codes.h"
#include "ilbm/chunk_ids.h"

namespace ilbm {

namespace {

// A position in the delta's bytes that never passes their end.
struct Cursor {
    const std::uint8_t* data;
    std::int32_t length;
    std::int32_t at;
};

bool readValue(Cursor& c, std::int32_t size, std::uint32_t& value) {
    if (c.length - c.at < size) return false;
    value = 0;
    for (std::int32_t i = 0; i < size; ++i) value = value << 8 | c.data[c.at + i];
    c.at += size;
    return true;
}

bool takeBytes(Cursor& c, std::int32_t size, const std::uint8_t*& bytes) {
    if (c.length - c.at < size) return false;
    bytes = c.data + c.at;
    c.at += size;
    return true;
}

// One column of one plane: `size` bytes wide, one frame row apart.
struct Column {
    std::uint8_t* top;
    std::int32_t stride;
    std::int32_t height;
    std::int32_t size;
    bool xorMode;
};

void put(const Column& column, std::uint32_t y, const std::uint8_t* value) {
    std::uint8_t* at = column.top + static_cast<std::int64_t>(y) * column.stride;
    if (column.xorMode) {
        for (std::int32_t i = 0; i < column.size; ++i) at[i] ^= value[i];
    } else {
        for (std::int32_t i = 0; i < column.size; ++i) at[i] = value[i];
    }
}

// The op list of one column, the same in all three methods but for the
// sizes: an op count, then ops. An op with the top bit set copies the
// count in its other bits of values from the data; an op of 0 is followed
// by a count and one value from the data, repeated; any other op skips
// that many rows. Method 5 reads ops and data from one list in bytes,
// method 7 ops in bytes and data (words or longs) from a list of its own,
// method 8 both from one list in words or longs.
std::int32_t decodeColumn(Cursor& ops, Cursor& data, std::int32_t opSize, const Column& column) {
    std::uint32_t count = 0;
    if (!readValue(ops, opSize, count)) return FLT_ERR_BAD_FORMAT;
    const std::uint32_t top = 1u << (8 * opSize - 1);
    const auto height = static_cast<std::uint32_t>(column.height);
    std::uint32_t y = 0;
    // Each op takes at least one byte, so the list's end ends the loop.
    for (; count > 0; --count) {
        std::uint32_t op = 0;
        if (!readValue(ops, opSize, op)) return FLT_ERR_BAD_FORMAT;
        if (op == 0) {
            std::uint32_t repeat = 0;
            const std::uint8_t* value = nullptr;
            if (!readValue(ops, opSize, repeat) || !takeBytes(data, column.size, value)) return FLT_ERR_BAD_FORMAT;
            if (repeat > height - y) return FLT_ERR_BAD_FORMAT;
            for (std::uint32_t i = 0; i < repeat; ++i) put(column, y + i, value);
            y += repeat;
        } else if ((op & top) != 0) {
            const std::uint32_t unique = op & (top - 1);
            if (unique > height - y) return FLT_ERR_BAD_FORMAT;
            for (std::uint32_t i = 0; i < unique; ++i) {
                const std::uint8_t* value = nullptr;
                if (!takeBytes(data, column.size, value)) return FLT_ERR_BAD_FORMAT;
                put(column, y + i, value);
            }
            y += unique;
        } else {
            if (op > height - y) return FLT_ERR_BAD_FORMAT;
            y += op;
        }
    }
    return FLT_SUCCESS;
}

// A list's start from the pointer table: 0 means the plane is unchanged
// (`present` false); a pointer outside the delta is damage.
bool listAt(const std::uint8_t* delta, std::int32_t deltaLength, std::int32_t slot, Cursor& list, bool& present) {
    const std::uint32_t offset = loadBe32(delta + 4 * slot);
    present = offset != 0;
    list = Cursor{delta, deltaLength, 0};
    if (!present) return true;
    if (offset >= static_cast<std::uint32_t>(deltaLength)) return false;
    list.at = static_cast<std::int32_t>(offset);
    return true;
}

enum class Lists { OneOfBytes, BytesAndData, OneOfValues };

// The columns of every plane, `valueSize` bytes wide; a plane row that
// is not a whole number of long words ends in a word column.
std::int32_t decodePlanes(const std::uint8_t* delta, std::int32_t deltaLength, PlanarFrame& frame, Lists lists,
                          std::int32_t valueSize, bool xorMode) {
    const std::int32_t tableSlots = lists == Lists::BytesAndData ? 8 + frame.planes : frame.planes;
    if (deltaLength < 4 * tableSlots) return FLT_ERR_BAD_FORMAT;
    for (std::int32_t plane = 0; plane < frame.planes; ++plane) {
        Cursor ops{};
        bool present = false;
        if (!listAt(delta, deltaLength, plane, ops, present)) return FLT_ERR_BAD_FORMAT;
        if (!present) continue;
        Cursor data = ops;
        if (lists == Lists::BytesAndData) {
            bool dataPresent = false;
            if (!listAt(delta, deltaLength, plane + 8, data, dataPresent)) return FLT_ERR_BAD_FORMAT;
        }
        Cursor& source = lists == Lists::BytesAndData ? data : ops;
        for (std::int32_t x = 0; x < frame.planeRowBytes; x += valueSize) {
            const std::int32_t size = frame.planeRowBytes - x < valueSize ? frame.planeRowBytes - x : valueSize;
            const Column column{frame.bits + plane * frame.planeRowBytes + x, frame.rowBytes(), frame.height, size,
                                xorMode};
            const std::int32_t opSize = lists == Lists::OneOfValues ? size : 1;
            const std::int32_t result = decodeColumn(ops, source, opSize, column);
            if (result != FLT_SUCCESS) return result;
        }
    }
    return FLT_SUCCESS;
}

}  // namespace

std::int32_t applyVerticalDelta(const AnimHeader& header, const std::uint8_t* delta, std::int32_t deltaLength,
                                PlanarFrame& frame) {
    const bool xorMode = (header.bits & ANHD_XOR) != 0;
    const std::int32_t valueSize = (header.bits & ANHD_LONG_DATA) != 0 ? 4 : 2;
    switch (header.operation) {
        case 5:
            if (frame.planes > 16) return FLT_ERR_UNSUPPORTED;
            return decodePlanes(delta, deltaLength, frame, Lists::OneOfBytes, 1, xorMode);
        case 7:
            if (frame.planes > 8) return FLT_ERR_UNSUPPORTED;
            return decodePlanes(delta, deltaLength, frame, Lists::BytesAndData, valueSize, xorMode);
        case 8:
            if (frame.planes > 8) return FLT_ERR_UNSUPPORTED;
            return decodePlanes(delta, deltaLength, frame, Lists::OneOfValues, valueSize, xorMode);
        default:
            return FLT_ERR_UNSUPPORTED;
    }
}

}  // namespace ilbm
