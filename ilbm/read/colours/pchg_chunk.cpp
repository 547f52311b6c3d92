#include "ilbm/read/colours/pchg_chunk.h"

#include "core/result_codes.h"
#include "host/kernel_services.h"
#include "ilbm/chunk_ids.h"
#include "ilbm/read/colours/pchg_huffman.h"

namespace ilbm {

namespace {

constexpr std::int32_t kHeaderBytes = 20;
constexpr std::int32_t kCompressionHeaderBytes = 8;
constexpr std::uint32_t kCompressionNone = 0;
constexpr std::uint32_t kCompressionHuffman = 1;
constexpr std::uint32_t kSmallChanges = 1;  // 12-bit colours
constexpr std::uint32_t kBigChanges = 2;    // 32-bit colours

struct PchgHeader {
    std::uint32_t compression, flags;
    std::int32_t startLine, lineCount, minReg, maxReg;
};

PchgHeader headerOf(const std::uint8_t* bytes) {
    return {loadBe16(bytes),
            loadBe16(bytes + 2),
            static_cast<std::int16_t>(loadBe16(bytes + 4)),
            static_cast<std::int32_t>(loadBe16(bytes + 6)),
            static_cast<std::int32_t>(loadBe16(bytes + 10)),
            static_cast<std::int32_t>(loadBe16(bytes + 12))};
}

bool known(std::uint32_t compression, std::uint32_t flags) {
    const std::uint32_t form = flags & (kSmallChanges | kBigChanges);
    return compression <= kCompressionHuffman && (form == kSmallChanges || form == kBigChanges);
}

// Walks the mask and the changes of `data`; counts the changes taken into
// `taken`, and stores them too when `store` is set.
std::int32_t walkChanges(const PchgHeader& header, const std::uint8_t* data, std::int32_t length,
                         std::int32_t height, ColourChange* store, std::int32_t& taken) {
    taken = 0;
    const bool small = (header.flags & kSmallChanges) != 0;
    const std::int32_t maskBytes = 4 * ((header.lineCount + 31) / 32);
    if (maskBytes > length) return FLT_ERR_BAD_FORMAT;
    std::int32_t at = maskBytes;
    for (std::int32_t i = 0; i < header.lineCount; ++i) {
        if ((data[i >> 3] & (0x80u >> (i & 7))) == 0) continue;
        const std::int32_t line = header.startLine + i;
        if (line >= height) break;
        if (length - at < 2) return FLT_ERR_BAD_FORMAT;
        const std::int32_t low = small ? data[at] : 0;  // 12-bit: changes of registers 0-15 come first
        const std::int32_t count = small ? data[at] + data[at + 1] : static_cast<std::int32_t>(loadBe16(data + at));
        at += 2;
        const std::int32_t each = small ? 2 : 6;
        if ((length - at) / each < count) return FLT_ERR_BAD_FORMAT;
        for (std::int32_t k = 0; k < count; ++k, at += each) {
            const std::uint8_t* at8 = data + at;
            const std::uint32_t word = loadBe16(at8);
            const std::int32_t reg =
                small ? static_cast<std::int32_t>(word >> 12) + (k >= low ? 16 : 0) : static_cast<std::int32_t>(word);
            if (reg < header.minReg || reg > header.maxReg || reg > 255) continue;
            if (store != nullptr) {
                ColourChange& change = store[taken];
                change.line = line < 0 ? 0 : line;
                change.reg = static_cast<std::uint8_t>(reg);
                if (small) {
                    expand12BitColour(word & 0xFFFu, change.quad);
                } else {
                    // Alpha, red, blue, green.
                    change.quad[0] = at8[4];
                    change.quad[1] = at8[5];
                    change.quad[2] = at8[3];
                }
            }
            ++taken;
        }
    }
    return FLT_SUCCESS;
}

std::int32_t changesOf(const PchgHeader& header, const std::uint8_t* data, std::int32_t length, std::int32_t height,
                       LineChanges& out) {
    std::int32_t count = 0;
    std::int32_t result = walkChanges(header, data, length, height, nullptr, count);
    if (result != FLT_SUCCESS || count == 0) return result;
    out.changes = static_cast<ColourChange*>(krnAlloc(static_cast<std::uint32_t>(count) * sizeof(ColourChange)));
    if (out.changes == nullptr) return FLT_ERR_NO_MEMORY;
    result = walkChanges(header, data, length, height, out.changes, out.count);
    return result;
}

}  // namespace

std::int32_t pchgFormKnown(const std::uint8_t* bytes, std::int32_t length) {
    if (length < 4) return 0;
    return known(loadBe16(bytes), loadBe16(bytes + 2)) ? 1 : 0;
}

std::int32_t readPchgChunk(const std::uint8_t* bytes, std::int32_t length, std::int32_t height, LineChanges& out) {
    out = {nullptr, 0, 0};
    if (length < kHeaderBytes) return FLT_ERR_BAD_FORMAT;
    const PchgHeader header = headerOf(bytes);
    if (!known(header.compression, header.flags)) return FLT_SUCCESS;
    out.applies = 1;
    if (header.compression == kCompressionNone) {
        return changesOf(header, bytes + kHeaderBytes, length - kHeaderBytes, height, out);
    }

    if (length < kHeaderBytes + kCompressionHeaderBytes) return FLT_ERR_BAD_FORMAT;
    const std::uint32_t treeBytes = loadBe32(bytes + kHeaderBytes);
    const std::uint32_t expanded = loadBe32(bytes + kHeaderBytes + 4);
    const std::int32_t afterHeaders = length - kHeaderBytes - kCompressionHeaderBytes;
    if (treeBytes > static_cast<std::uint32_t>(afterHeaders)) return FLT_ERR_BAD_FORMAT;
    const std::uint8_t* tree = bytes + kHeaderBytes + kCompressionHeaderBytes;
    const std::int32_t sourceBytes = afterHeaders - static_cast<std::int32_t>(treeBytes);
    // Every byte expanded takes at least one bit.
    if (expanded > 8u * static_cast<std::uint64_t>(sourceBytes) || expanded > 0x7FFFFFFFu) return FLT_ERR_BAD_FORMAT;
    if (expanded == 0) return changesOf(header, tree, 0, height, out);
    auto* data = static_cast<std::uint8_t*>(krnAlloc(expanded));
    if (data == nullptr) return FLT_ERR_NO_MEMORY;
    std::int32_t result = expandPchgHuffman(tree, static_cast<std::int32_t>(treeBytes / 2), tree + treeBytes,
                                            sourceBytes, data, expanded);
    if (result == FLT_SUCCESS) result = changesOf(header, data, static_cast<std::int32_t>(expanded), height, out);
    krnFree(data);
    return result;
}

}  // namespace ilbm
