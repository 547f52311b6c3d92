#include "tests/support/ham_reference.h"

#include <string>

namespace ilbmtest {

namespace {

std::uint32_t be32(const Bytes& b, std::size_t at) {
    return static_cast<std::uint32_t>(b[at]) << 24 | static_cast<std::uint32_t>(b[at + 1]) << 16 |
           static_cast<std::uint32_t>(b[at + 2]) << 8 | b[at + 3];
}

struct Chunk {
    std::string id;
    Bytes data;
};

std::optional<std::vector<Chunk>> chunksOf(const Bytes& file) {
    if (file.size() < 12 || std::string(file.begin(), file.begin() + 4) != "FORM" ||
        std::string(file.begin() + 8, file.begin() + 12) != "ILBM")
        return std::nullopt;
    std::vector<Chunk> chunks;
    for (std::size_t at = 12; at + 8 <= file.size();) {
        const std::size_t length = be32(file, at + 4);
        if (at + 8 + length > file.size()) return std::nullopt;
        const auto data = file.begin() + static_cast<std::ptrdiff_t>(at + 8);
        chunks.push_back({std::string(file.begin() + static_cast<std::ptrdiff_t>(at), data - 4),
                          Bytes(data, data + static_cast<std::ptrdiff_t>(length))});
        at += 8 + length + (length & 1);
    }
    return chunks;
}

Bytes unpackByteRun1(const Bytes& packed, std::size_t want) {
    Bytes plain;
    for (std::size_t in = 0; plain.size() < want && in < packed.size();) {
        const auto n = static_cast<std::int8_t>(packed[in++]);
        if (n >= 0) {
            const std::size_t count = std::min<std::size_t>(static_cast<std::size_t>(n) + 1, packed.size() - in);
            plain.insert(plain.end(), packed.begin() + static_cast<std::ptrdiff_t>(in),
                         packed.begin() + static_cast<std::ptrdiff_t>(in + count));
            in += count;
        } else if (n != -128 && in < packed.size()) {
            plain.insert(plain.end(), static_cast<std::size_t>(1 - n), packed[in++]);
        }
    }
    plain.resize(want, 0);
    return plain;
}

// One plane row moved right by one pixel behind a 0 bit.
void appendShifted(Bytes& out, const std::uint8_t* row, std::size_t bytes, std::size_t newBytes) {
    std::uint8_t carry = 0;
    for (std::size_t i = 0; i < newBytes; ++i) {
        const std::uint8_t byte = i < bytes ? row[i] : 0;
        out.push_back(static_cast<std::uint8_t>(carry << 7 | byte >> 1));
        carry = byte & 1u;
    }
}

}  // namespace

std::optional<Bytes> withColour0Column(const Bytes& file) {
    auto chunks = chunksOf(file);
    if (!chunks) return std::nullopt;
    Chunk* header = nullptr;
    bool ham = false;
    for (Chunk& c : *chunks) {
        if (c.id == "BMHD" && c.data.size() >= 20) header = &c;
        if (c.id == "CAMG" && c.data.size() >= 4 && (be32(c.data, 0) & 0x800u) != 0) ham = true;
    }
    if (!ham || header == nullptr) return std::nullopt;
    Bytes& bmhd = header->data;
    const std::size_t width = static_cast<std::size_t>(bmhd[0]) << 8 | bmhd[1];
    const std::size_t height = static_cast<std::size_t>(bmhd[2]) << 8 | bmhd[3];
    const std::size_t planes = bmhd[8] + (bmhd[9] == 1 ? 1u : 0u);
    const std::size_t planeRow = (width + 15) / 16 * 2, newPlaneRow = (width + 16) / 16 * 2;
    const bool packed = bmhd[10] != 0;
    bmhd[0] = static_cast<std::uint8_t>((width + 1) >> 8);
    bmhd[1] = static_cast<std::uint8_t>(width + 1);
    bmhd[10] = 0;
    std::vector<Bytes> out;
    for (Chunk& c : *chunks) {
        if (c.id == "BODY") {
            const Bytes rows = packed ? unpackByteRun1(c.data, planeRow * planes * height) : c.data;
            Bytes shifted;
            for (std::size_t r = 0; r < planes * height; ++r) {
                const std::size_t at = r * planeRow;
                const std::size_t have = at < rows.size() ? std::min(planeRow, rows.size() - at) : 0;
                appendShifted(shifted, rows.data() + std::min(at, rows.size()), have, newPlaneRow);
            }
            c.data = shifted;
        }
        out.push_back(chunk(c.id.c_str(), c.data));
    }
    return form("ILBM", out);
}

}  // namespace ilbmtest
