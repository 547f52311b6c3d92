// The stand-in kernel keeps a handle's read buffer across writes and cuts
// instead of dropping it, so every write must reach every buffer that holds
// the bytes it changed: through the same handle or another handle of the
// file, inside the buffered window, across either of its edges, or outside
// it. Each case reads the file back through both handles afterwards and
// compares it with a plain model.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "host/kernel_services.h"
#include "tests/support/ilbm_builder.h"

namespace {

using ilbmtest::Bytes;

// The kernel's buffer is 256 KiB; the offsets below put writes at its edges
// once a small read at kWindowStart has filled it.
constexpr std::int32_t kWindow = 256 * 1024;
constexpr std::int32_t kWindowStart = 100000;
constexpr std::int32_t kFileSize = kWindowStart + 3 * kWindow;

Bytes patternBytes(std::size_t count, std::uint32_t seed) {
    Bytes bytes(count);
    std::mt19937 rng(seed);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(rng());
    return bytes;
}

std::int32_t openReadWrite(const std::string& path) {
    return krnOpen(path.c_str(), KRN_O_UNTRANSLATED | KRN_O_READWRITE, KRN_PERM_READ | KRN_PERM_WRITE);
}

// Reads count bytes at offset through the handle, in pieces of `piece`.
Bytes readAt(std::int32_t handle, std::int32_t offset, std::int32_t count, std::int32_t piece) {
    Bytes out(static_cast<std::size_t>(count));
    std::int32_t done = 0;
    if (krnSeek(handle, offset, KRN_SEEK_SET) != offset) return {};
    while (done < count) {
        const std::int32_t got = krnRead(handle, out.data() + done, std::min(piece, count - done));
        if (got <= 0) break;
        done += got;
    }
    out.resize(static_cast<std::size_t>(done));
    return out;
}

struct WriteCase {
    const char* name;
    std::int32_t offset;  // from the start of the file
    std::int32_t count;   // 0: a cut at offset
};

TEST(KernelBuffer, WritesAndCutsReachEveryBufferThatHoldsTheirBytes) {
    const std::vector<WriteCase> cases = {
        {"inside", kWindowStart + 5000, 3000},
        {"at the start", kWindowStart, 700},
        {"across the start", kWindowStart - 400, 1000},
        {"across the end", kWindowStart + kWindow - 300, 1000},
        {"at the end", kWindowStart + kWindow, 500},
        {"before", kWindowStart - 5000, 2000},
        {"after", kWindowStart + kWindow + 10000, 2000},
        {"over the whole window", kWindowStart - 10, kWindow + 20},
        {"past the end of the file", kFileSize - 100, 5000},
        {"cut inside", kWindowStart + 1000, 0},
        {"cut before", kWindowStart - 1, 0},
        {"cut after", kWindowStart + kWindow + 1, 0},
    };
    for (const WriteCase& c : cases) {
        for (const bool sameHandle : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (sameHandle ? ", same handle" : ", other handle"));
            Bytes model = patternBytes(kFileSize, 11);
            const std::string path = ilbmtest::writeTemp(model, "buffer.bin");
            const std::int32_t reader = openReadWrite(path);
            const std::int32_t other = openReadWrite(path);
            ASSERT_GE(reader, 0);
            ASSERT_GE(other, 0);
            // Both handles buffer the window.
            ASSERT_EQ(readAt(reader, kWindowStart, 16, 16), Bytes(model.begin() + kWindowStart,
                                                                    model.begin() + kWindowStart + 16));
            ASSERT_EQ(readAt(other, kWindowStart, 16, 16).size(), 16u);

            const std::int32_t writer = sameHandle ? reader : other;
            ASSERT_EQ(krnSeek(writer, c.offset, KRN_SEEK_SET), c.offset);
            const Bytes data = patternBytes(static_cast<std::size_t>(c.count), 29);
            ASSERT_EQ(krnWrite(writer, data.data(), c.count), c.count);
            if (c.count == 0) {
                model.resize(static_cast<std::size_t>(c.offset));
            } else {
                const auto end = static_cast<std::size_t>(c.offset + c.count);
                if (end > model.size()) model.resize(end);
                std::copy(data.begin(), data.end(), model.begin() + c.offset);
            }

            // Small pieces, as a page move reads, and one read of it all,
            // forwards from before the window and backwards from its end.
            const auto size = static_cast<std::int32_t>(model.size());
            for (const std::int32_t handle : {reader, other}) {
                EXPECT_EQ(readAt(handle, 0, size + 10, 1024), model);
                EXPECT_EQ(readAt(handle, 0, size + 10, size + 10), model);
                for (std::int32_t end = std::min(size, kWindowStart + kWindow + 2048); end > kWindowStart - 2048;
                     end -= 1024) {
                    const std::int32_t from = std::max(0, end - 1024);
                    const Bytes piece = readAt(handle, from, end - from, 1024);
                    ASSERT_TRUE(std::equal(piece.begin(), piece.end(), model.begin() + from) &&
                                piece.size() == static_cast<std::size_t>(end - from))
                        << "backwards at " << from;
                }
            }
            krnClose(reader);
            krnClose(other);
            EXPECT_EQ(ilbmtest::readFile(path), model);
        }
    }
}

// A move to higher offsets as the page mover makes it: pieces read from the
// end backwards and written a short gap higher, so every write lands in
// what the reading handle has buffered.
TEST(KernelBuffer, BackwardMoveWithinTheBufferedWindowKeepsEveryByte) {
    for (const std::int32_t gap : {1, 700, 1024, 5000, kWindow - 1, kWindow + 3}) {
        SCOPED_TRACE("gap " + std::to_string(gap));
        Bytes model = patternBytes(600000, 3);
        const std::string path = ilbmtest::writeTemp(model, "move.bin");
        const std::int32_t file = openReadWrite(path);
        ASSERT_GE(file, 0);
        const auto size = static_cast<std::int32_t>(model.size());
        const std::int32_t from = 1234;
        const Bytes zeros(static_cast<std::size_t>(gap), 0);
        ASSERT_EQ(krnSeek(file, 0, KRN_SEEK_END), size);
        ASSERT_EQ(krnWrite(file, zeros.data(), gap), gap);
        std::int32_t sourceEnd = size;
        Bytes piece(1024);
        while (sourceEnd > from) {
            const std::int32_t count = std::min(1024, sourceEnd - from);
            ASSERT_EQ(krnSeek(file, sourceEnd - count, KRN_SEEK_SET), sourceEnd - count);
            ASSERT_EQ(krnRead(file, piece.data(), count), count);
            ASSERT_EQ(krnSeek(file, sourceEnd - count + gap, KRN_SEEK_SET), sourceEnd - count + gap);
            ASSERT_EQ(krnWrite(file, piece.data(), count), count);
            sourceEnd -= count;
        }
        // Below from + gap the file keeps what it held (gap < size - from).
        Bytes want(model.begin(), model.begin() + from + gap);
        want.insert(want.end(), model.begin() + from, model.end());
        EXPECT_EQ(readAt(file, 0, size + gap + 1, 4096), want);
        krnClose(file);
        EXPECT_EQ(ilbmtest::readFile(path), want);
    }
}

}  // namespace
