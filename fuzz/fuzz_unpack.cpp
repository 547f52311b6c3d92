// The ByteRun1 unpacker on arbitrary bytes. Input: row length (16 bits,
// big-endian), bits per pixel (8 bits) and plane row bytes (16 bits) that
// size the read-ahead (twice their product plus 5; the low bit of the bits
// per pixel also says whether the data end at the stream's end or run on to
// the file's), then the packed stream, which becomes the file. Rows are
// unpacked one after another from one read-ahead into exactly sized heap
// buffers (so ASan sees any write past a row) and compared with a plain
// in-memory decoder.
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "core/result_codes.h"
#include "fuzz/fuzz_support.h"
#include "host/kernel_services.h"
#include "ilbm/read/decode/byterun1_unpack.h"

using namespace ilbm;

namespace {

constexpr int kRowsPerInput = 4;
constexpr std::uint8_t kUntouched = 0xA5;

struct Expected {
    std::int32_t result;
    std::size_t next;                // stream index after the row (success, refused packet)
    std::vector<std::uint8_t> row;  // what the destination must hold
};

// The packet rules, decoding from `at` with the whole rest of the stream
// at hand.
Expected decode(const std::uint8_t* stream, std::size_t size, std::size_t at, std::int32_t length) {
    Expected e{FLT_SUCCESS, at, std::vector<std::uint8_t>(static_cast<std::size_t>(length), kUntouched)};
    if (at >= size) {
        e.result = FLT_ERR_UNEXPECTED_EOF;
        return e;
    }
    std::size_t i = at;
    std::int32_t o = 0;
    while (o < length) {
        if (i >= size) {
            e.result = FLT_ERR_CORRUPT_DATA;
            break;
        }
        const auto k = static_cast<std::int8_t>(stream[i]);
        if (k >= 0) {
            if (o + k + 1 > length) {
                e.result = FLT_ERR_BAD_FORMAT;
                break;
            }
            if (i + k + 1 >= size) {
                e.result = FLT_ERR_CORRUPT_DATA;
                break;
            }
            std::memcpy(e.row.data() + o, stream + i + 1, static_cast<std::size_t>(k + 1));
            o += k + 1;
            i += static_cast<std::size_t>(k) + 2;
        } else if (k != -128) {
            if (o + 1 - k > length) {
                e.result = FLT_ERR_BAD_FORMAT;
                break;
            }
            if (i + 1 >= size) {
                e.result = FLT_ERR_CORRUPT_DATA;
                break;
            }
            std::memset(e.row.data() + o, stream[i + 1], static_cast<std::size_t>(1 - k));
            o += 1 - k;
            i += 2;
        } else {
            i += 1;
        }
    }
    e.next = i;
    return e;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    constexpr std::size_t kHeader = 5;
    if (size < kHeader) return 0;
    const std::int32_t length = data[0] << 8 | data[1];
    const std::int32_t capacity = 2 * data[2] * ((data[3] << 8 | data[4]) % 8001) + 5;
    const std::uint8_t* stream = data + kHeader;
    const std::size_t streamSize = size - kHeader;

    const fuzzsupport::KernelCounts before = fuzzsupport::kernelCounts();
    const std::string& path = fuzzsupport::writeScratch(stream, streamSize);
    const std::int32_t file = krnOpen(path.c_str(), KRN_O_UNTRANSLATED, KRN_PERM_READ);
    if (file < 0) fuzzsupport::fail("cannot open the scratch file");
    BodySource source{};
    const std::int32_t end = (data[2] & 1) != 0 ? static_cast<std::int32_t>(streamSize) : kBodyRunsToFileEnd;
    if (openBodySourceSized(source, file, 0, end, capacity) != FLT_SUCCESS) fuzzsupport::fail("no read-ahead block");

    std::size_t at = 0;
    for (int r = 0; r < kRowsPerInput; ++r) {
        const Expected expected = decode(stream, streamSize, at, length);
        // Exactly the row's bytes: one past its end is outside the block.
        const std::unique_ptr<std::uint8_t[]> row(new std::uint8_t[static_cast<std::size_t>(length)]);
        std::memset(row.get(), kUntouched, static_cast<std::size_t>(length));
        const std::int32_t result = unpackRow(source, row.get(), length);
        if (result != expected.result) fuzzsupport::fail("result differs from the packet rules");
        if (length > 0 && std::memcmp(row.get(), expected.row.data(), static_cast<std::size_t>(length)) != 0)
            fuzzsupport::fail("row bytes differ from the packet rules");
        const std::int32_t position = bodyPosition(source);
        if (position < 0 || static_cast<std::size_t>(position) != expected.next)
            fuzzsupport::fail("position not on the first unused byte");
        if (result != FLT_SUCCESS) break;
        at = expected.next;
    }
    closeBodySource(source);
    krnClose(file);
    fuzzsupport::requireNoLeak(before, "unpackRow");
    return 0;
}
