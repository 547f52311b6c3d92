// The ByteRun1 packer on arbitrary rows, and the unpacker on what it packs.
// Input: a mode byte (bits 0-1: rows - 1; bit 2: the rest is (value, count)
// pairs expanded to runs, so long rows and runs are cheap to reach), the
// bits per pixel and plane row bytes that size the unpacker's read-ahead
// (twice their product plus 5, as a row's packets need at most),
// then the row bytes, split evenly into the rows (at least 2 bytes each).
//
// Each row is packed into a heap block of exactly the packer's bound (so
// ASan sees a write past it); the packets must follow the packer's grammar
// (no -128, repeats of 2 to 128 bytes, literals of 1 to 127 bytes, the last
// one up to 128), be exactly those of the plain packer of the tests (also
// from the word-wide form), and decode to the row. The packed rows, one after another,
// become the file, and the module's unpacker must give every row back and
// stop on the first byte of the next.
#include <cstdint>
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "core/result_codes.h"
#include "fuzz/fuzz_support.h"
#include "host/kernel_services.h"
#include "ilbm/read/decode/byterun1_unpack.h"
#include "ilbm/write/byterun1_pack.h"
#include "tests/write/reference_write.h"

using namespace ilbm;

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t kHeader = 3;
// The longest row the writer packs: 24 planes of a 65535-pixel row.
constexpr std::size_t kMaxRow = 24 * 8192;

// Checks the packets of one packed row against the grammar and decodes them.
Bytes decodePacked(const std::uint8_t* packed, std::int32_t size) {
    Bytes row;
    std::int32_t i = 0;
    while (i < size) {
        const auto control = static_cast<std::int8_t>(packed[i]);
        if (control == -128) fuzzsupport::fail("the packer wrote the no-op control byte");
        if (control < 0) {
            if (i + 2 > size) fuzzsupport::fail("a repeat packet cut short");
            row.insert(row.end(), static_cast<std::size_t>(1 - control), packed[i + 1]);
            i += 2;
            continue;
        }
        const std::int32_t length = control + 1;
        if (i + 1 + length > size) fuzzsupport::fail("a literal packet cut short");
        if (length == 128 && i + 1 + length != size && !(i + 1 + length + 2 == size && packed[i + 129] == 0))
            fuzzsupport::fail("a literal of 128 bytes before the end");
        row.insert(row.end(), packed + i + 1, packed + i + 1 + length);
        i += 1 + length;
    }
    return row;
}

std::vector<Bytes> rowsFrom(const std::uint8_t* data, std::size_t size) {
    const std::uint8_t mode = data[0];
    Bytes all;
    if ((mode & 4) != 0) {
        for (std::size_t i = kHeader; i + 1 < size && all.size() < kMaxRow; i += 2)
            all.insert(all.end(), static_cast<std::size_t>(data[i + 1]) + 1, data[i]);
    } else {
        all.assign(data + kHeader, data + size);
    }
    std::size_t rows = 1 + (mode & 3);
    while (rows > 1 && all.size() / rows < 2) --rows;
    std::vector<Bytes> out;
    if (all.size() < 2) return out;
    const std::size_t each = all.size() / rows;
    for (std::size_t r = 0; r < rows; ++r) {
        const auto from = static_cast<std::ptrdiff_t>(r * each);
        const auto to = r + 1 == rows ? static_cast<std::ptrdiff_t>(all.size()) : from + static_cast<std::ptrdiff_t>(each);
        out.emplace_back(all.begin() + from, all.begin() + to);
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < kHeader) return 0;
    const std::vector<Bytes> rows = rowsFrom(data, size);
    if (rows.empty()) return 0;

    Bytes stream;
    std::vector<std::size_t> rowEnds;
    for (const Bytes& row : rows) {
        const auto count = static_cast<std::int32_t>(row.size());
        const auto bound = static_cast<std::size_t>(packedBound(count));
        const std::unique_ptr<std::uint8_t[]> packed(new std::uint8_t[bound]);
        const std::int32_t written = packByteRun1(row.data(), count, packed.get());
        if (written < 2 || static_cast<std::size_t>(written) > bound) fuzzsupport::fail("packed length outside the bound");
        if (decodePacked(packed.get(), written) != row) fuzzsupport::fail("packed row decodes to other bytes");
        Bytes plain(bound);
        plain.resize(static_cast<std::size_t>(reference::packByteRun1(row.data(), count, plain.data())));
        if (!std::equal(plain.begin(), plain.end(), packed.get(), packed.get() + written))
            fuzzsupport::fail("packets other than the plain packer's");
        // The word-wide form too, which the module takes without SSE2.
        Bytes portable(bound);
        portable.resize(static_cast<std::size_t>(packByteRun1Portable(row.data(), count, portable.data())));
        if (portable != plain) fuzzsupport::fail("word-wide packets other than the plain packer's");
        stream.insert(stream.end(), packed.get(), packed.get() + written);
        rowEnds.push_back(stream.size());
    }

    const std::int32_t file = fuzzsupport::scratchHandle(stream.data(), stream.size());
    const fuzzsupport::KernelCounts before = fuzzsupport::kernelCounts();
    BodySource source{};
    const std::int32_t capacity = 2 * (data[1] % 25) * data[2] + 5;
    if (openBodySourceSized(source, file, 0, static_cast<std::int32_t>(stream.size()), capacity) != FLT_SUCCESS)
        fuzzsupport::fail("no read-ahead block");
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const std::size_t length = rows[r].size();
        const std::unique_ptr<std::uint8_t[]> row(new std::uint8_t[length]);
        if (unpackRow(source, row.get(), static_cast<std::int32_t>(length)) != FLT_SUCCESS)
            fuzzsupport::fail("a packed row does not unpack");
        if (std::memcmp(row.get(), rows[r].data(), length) != 0) fuzzsupport::fail("unpacked row differs");
        if (bodyPosition(source) != static_cast<std::int32_t>(rowEnds[r])) fuzzsupport::fail("position not on the next row");
    }
    closeBodySource(source);
    fuzzsupport::requireNoLeak(before, "unpackRow");
    return 0;
}
