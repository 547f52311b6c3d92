// The request records the host passes to the entry points, and the host
// callbacks they carry. Field offsets are the host's 32-bit layout; on a
// 64-bit build the same records hold native pointers and offsets differ.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "host/bitmap_descriptor.h"
#include "host/host_call.h"
#include "host/host_value.h"

enum : std::int32_t {
    FMT_ILBM = 111,      // one FORM ILBM
    FMT_ILBM_CAT = 112,  // a CAT of FORM ILBM pages
};

// Save request flags word and page-placement flags.
enum : std::uint32_t {
    SAVE_FLAG_NO_PLACEMENT = 0x4,
    SAVE_FLAG_24_BIT = 0x1000,
    PLACE_REPLACE = 0x400,
    PLACE_INSERT = 0x800,
};

// Band flags handed to the load callback.
enum : std::int32_t {
    BAND_ALWAYS = 0x3,
    BAND_FIRST = 0x4,
    BAND_LAST = 0x8,
};

struct FileInfo {
    std::int32_t formatId;          // 0x00
    std::uint8_t reserved0[0x10];   // 0x04
    std::int32_t width;             // 0x14
    std::int32_t height;            // 0x18
    std::int32_t bitsPerPixel;      // 0x1C
    std::uint8_t reserved1[4];      // 0x20
    std::uint32_t imageSize;        // 0x24
    char compressionName[20];       // 0x28
    std::int32_t orientation;       // 0x3C
    std::int32_t colorOrder;        // 0x40
    std::uint32_t pageNumber;       // 0x44
    std::int32_t pageCount;         // 0x48
};

struct InfoRequest {
    std::int32_t reserved0;         // 0x00
    std::int32_t file;              // 0x04 kernel handle, opened by the host
    FileInfo* info;                 // 0x08
    std::uint8_t reserved1[0x14];   // 0x0C
    std::uint32_t page;             // 0x20 1-based; 0 means 1
};

// Load callback: (value at 0x58, bitmap, band rows, band flags, first row,
// rows in band, value at 0x0C). 1 means go on.
using LoadCallback = std::int32_t(HOST_CALL*)(HostValue first, BitmapDescriptor* bitmap,
                                              std::uint8_t* band, std::int32_t flags,
                                              std::int32_t firstRow, std::int32_t rows,
                                              HostValue last);

struct LoadRequest {
    const char* fileName;           // 0x00
    BitmapDescriptor* bitmap;       // 0x04
    LoadCallback callback;          // 0x08
    HostValue callbackLast;         // 0x0C
    std::uint8_t reserved0[0x14];   // 0x10
    std::uint32_t page;             // 0x24 1-based; 0 means 1
    std::uint8_t reserved1[0x30];   // 0x28
    HostValue callbackFirst;        // 0x58
};

// A request to load page `page` (1-based; 0 means 1) of `fileName` into
// `bitmap`, each band going to `callback` with `first` as its first word.
inline LoadRequest loadRequestFor(const char* fileName, BitmapDescriptor* bitmap, LoadCallback callback,
                                  HostValue first, std::uint32_t page = 0) {
    LoadRequest request{};
    request.fileName = fileName;
    request.bitmap = bitmap;
    request.callback = callback;
    request.callbackFirst = first;
    request.page = page;
    return request;
}

// The host colour table record of a save at 8 bits or fewer.
struct HostColorEntry {
    std::uint8_t blue, green, red, unused;
};
struct HostColorTable {
    std::uint8_t reserved[8];
    HostColorEntry entries[256];
};

using BeginConversionFn = std::int32_t(HOST_CALL*)(BitmapDescriptor* bitmap, HostValue* state,
                                                   std::int32_t bitsPerPixel, std::uint32_t* flags,
                                                   std::uint8_t** rowBuffer, std::int32_t rowsPerBand,
                                                   HostValue value14, HostValue value18,
                                                   HostColorTable** colorTable);
using ConvertRowsFn = std::int32_t(HOST_CALL*)(BitmapDescriptor* bitmap, HostValue state,
                                               std::uint8_t* rowBuffer, std::int32_t firstRow,
                                               std::int32_t rowsPerBand, std::uint32_t flags,
                                               HostValue value14, HostValue value18,
                                               HostColorTable* colorTable);
using EndConversionFn = std::int32_t(HOST_CALL*)(BitmapDescriptor* bitmap, HostValue* state,
                                                 std::uint32_t* flags, std::uint8_t** rowBuffer,
                                                 HostColorTable** colorTable);

// The host packs this record: its three callbacks sit at odd offsets, so they
// are kept as raw bytes and reached through the accessors below.
struct SaveRequest {
    const char* fileName;           // 0x000
    BitmapDescriptor* bitmap;       // 0x004
    std::int32_t bitsPerPixel;      // 0x008 depth to write
    std::int32_t formatId;          // 0x00C
    std::uint32_t flags;            // 0x010
    HostValue value14;              // 0x014
    HostValue value18;              // 0x018
    std::uint8_t reserved0[0x1C];   // 0x01C
    std::uint32_t placementFlags;   // 0x038
    std::uint8_t reserved1[4];      // 0x03C
    std::uint32_t placementPage;    // 0x040
    std::uint8_t reserved2[0x54B];  // 0x044
    std::uint8_t beginConversion[sizeof(BeginConversionFn)];  // 0x58F
    std::uint8_t endConversion[sizeof(EndConversionFn)];      // 0x593
    std::uint8_t convertRows[sizeof(ConvertRowsFn)];          // 0x597
};

struct DeletePageRequest {
    const char* fileName;           // 0x00
    std::int32_t page;              // 0x04 1-based, signed; negative = last
};

template <typename Fn>
inline Fn saveRequestCallback(const std::uint8_t (&bytes)[sizeof(Fn)]) {
    Fn fn;
    std::memcpy(&fn, bytes, sizeof fn);
    return fn;
}

inline void setSaveRequestCallbacks(SaveRequest& request, BeginConversionFn begin,
                                    EndConversionFn end, ConvertRowsFn convert) {
    std::memcpy(request.beginConversion, &begin, sizeof begin);
    std::memcpy(request.endConversion, &end, sizeof end);
    std::memcpy(request.convertRows, &convert, sizeof convert);
}

static_assert(offsetof(FileInfo, pageCount) == 0x48);
#if HOST_LAYOUT_32
static_assert(offsetof(FileInfo, width) == 0x14);
static_assert(offsetof(FileInfo, height) == 0x18);
static_assert(offsetof(FileInfo, bitsPerPixel) == 0x1C);
static_assert(offsetof(FileInfo, imageSize) == 0x24);
static_assert(offsetof(FileInfo, compressionName) == 0x28);
static_assert(offsetof(FileInfo, orientation) == 0x3C);
static_assert(offsetof(FileInfo, colorOrder) == 0x40);
static_assert(offsetof(FileInfo, pageNumber) == 0x44);

static_assert(offsetof(InfoRequest, file) == 0x04);
static_assert(offsetof(InfoRequest, info) == 0x08);
static_assert(offsetof(InfoRequest, page) == 0x20);

static_assert(offsetof(LoadRequest, fileName) == 0x00);
static_assert(offsetof(LoadRequest, bitmap) == 0x04);
static_assert(offsetof(LoadRequest, callback) == 0x08);
static_assert(offsetof(LoadRequest, callbackLast) == 0x0C);
static_assert(offsetof(LoadRequest, page) == 0x24);
static_assert(offsetof(LoadRequest, callbackFirst) == 0x58);

static_assert(offsetof(SaveRequest, fileName) == 0x000);
static_assert(offsetof(SaveRequest, bitmap) == 0x004);
static_assert(offsetof(SaveRequest, bitsPerPixel) == 0x008);
static_assert(offsetof(SaveRequest, formatId) == 0x00C);
static_assert(offsetof(SaveRequest, flags) == 0x010);
static_assert(offsetof(SaveRequest, value14) == 0x014);
static_assert(offsetof(SaveRequest, value18) == 0x018);
static_assert(offsetof(SaveRequest, placementFlags) == 0x038);
static_assert(offsetof(SaveRequest, placementPage) == 0x040);
static_assert(offsetof(SaveRequest, beginConversion) == 0x58F);
static_assert(offsetof(SaveRequest, endConversion) == 0x593);
static_assert(offsetof(SaveRequest, convertRows) == 0x597);

static_assert(offsetof(DeletePageRequest, page) == 0x04);
static_assert(offsetof(HostColorTable, entries) == 8);
#endif
