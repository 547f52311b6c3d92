// The per-call state every driver fills, shares with the codec through the
// numbered messages, and discards before it returns.
#pragma once
#include <cstdint>

#include "core/host_extension.h"
#include "host/host_records.h"

namespace ilbm {

struct FilterContext {
    std::int32_t colorOrder;
    std::int32_t width;
    std::int32_t height;
    std::int32_t formatId;
    std::uint32_t imageSize;     // saturates at 0xFFFFFFFF for 4 GiB and more
    std::uint32_t saveFlags;
    std::uint32_t pageNumber;    // 1-based, compared as unsigned
    std::int32_t pageCount;
    std::int32_t planeRowBytes;
    void* privateState;
    std::int32_t bodyOffset;
    std::int32_t privateStateSize;
    std::int32_t bitsPerPixel;
    char compressionName[20];
    std::int32_t orientation;
    std::int32_t rowsPerBand;
    std::int32_t rawRowBytes;
    std::int32_t bytesPerLine;
    // What the host asked beyond the plain contract; null for a plain call.
    const HostExtension* extension;
    // What the page's header says beyond FileInfo, as the chunk scan found
    // it; handed to a host that asks (fltInfoEx, fltLoadEx).
    FltPageDetails details;
    // Message 6's alpha for the row it read, when the host asked for alpha
    // and the page has some (set at message 15, null otherwise).
    const std::uint8_t* alphaRow;
};

// Bytes of one host row: whole 32-bit words.
constexpr std::int32_t hostBytesPerLine(std::int32_t width, std::int32_t bitsPerPixel) {
    return static_cast<std::int32_t>(
        (static_cast<std::uint32_t>(width) * static_cast<std::uint32_t>(bitsPerPixel) + 31u) / 32u * 4u);
}

// Bytes of one row of one bitplane: whole 16-bit words.
constexpr std::int32_t planeRowBytesFor(std::int32_t width) { return (width + 15) / 16 * 2; }

// Message parameter records, each owned by the sending driver.
struct BufferPair {
    std::uint8_t* first;   // read: band buffer; write: converted host row
    std::uint8_t* second;  // read: raw file row; write: planar work buffer
};

struct BandParams {
    FilterContext* context;
    BufferPair* buffers;
    std::int32_t rowsDone;
};

struct PaletteParams {
    FilterContext* context;
    std::int32_t palette;
};

struct ColorTableParams {
    FilterContext* context;
    HostColorTable* colorTable;
};

struct PrepareParams {
    FilterContext* context;
    SaveRequest* request;
};

}  // namespace ilbm
