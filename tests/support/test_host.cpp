#include "tests/support/test_host.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "host/kernel_services.h"

namespace ilbmtest {

namespace {

std::int32_t rowBytes(std::int32_t width, std::int32_t bitsPerPixel) {
    return static_cast<std::int32_t>((static_cast<std::int64_t>(width) * bitsPerPixel + 31) / 32 * 4);
}

void putPixel(std::uint8_t* row, std::int32_t x, std::int32_t bitsPerPixel, std::uint32_t value) {
    if (bitsPerPixel == 24) {
        row[3 * x] = static_cast<std::uint8_t>(value);
        row[3 * x + 1] = static_cast<std::uint8_t>(value >> 8);
        row[3 * x + 2] = static_cast<std::uint8_t>(value >> 16);
        return;
    }
    for (std::int32_t b = 0; b < bitsPerPixel; ++b) {
        const std::int64_t bit = static_cast<std::int64_t>(x) * bitsPerPixel + b;
        if ((value >> (bitsPerPixel - 1 - b)) & 1u)
            row[bit >> 3] |= static_cast<std::uint8_t>(0x80u >> (bit & 7));
    }
}

TestHost* hostOf(HostValue value) { return reinterpret_cast<TestHost*>(value); }

std::int32_t HOST_CALL beginConversion(BitmapDescriptor* bitmap, HostValue* state, std::int32_t bitsPerPixel,
                                       std::uint32_t* flags, std::uint8_t** rowBuffer, std::int32_t rowsPerBand,
                                       HostValue value14, HostValue value18, HostColorTable** colorTable) {
    TestHost& host = *hostOf(value14);
    if (value18 != 0x5EED || flags == nullptr || bitmap != &host.bitmap->descriptor) return -900;
    ++host.begins;
    host.bitsAsked = bitsPerPixel;
    if (host.beginAnswer != 1) return host.beginAnswer;
    host.rowBuffer.assign(static_cast<std::size_t>(rowBytes(bitmap->width, bitsPerPixel) * rowsPerBand), 0xEE);
    for (std::size_t i = 0; i < host.colors.size() && i < 256; ++i) host.table.entries[i] = host.colors[i];
    *state = 0xC0DE;
    *rowBuffer = host.rowBuffer.data();
    *colorTable = &host.table;
    return 1;
}

std::int32_t HOST_CALL convertRows(BitmapDescriptor* bitmap, HostValue state, std::uint8_t* rowBuffer,
                                   std::int32_t firstRow, std::int32_t rowsPerBand, std::uint32_t flags,
                                   HostValue value14, HostValue value18, HostColorTable* colorTable) {
    TestHost& host = *hostOf(value14);
    ++host.converts;
    host.flagsAtConvert = flags;
    if (host.countThreads) host.mostThreadsAtConvert = std::max(host.mostThreadsAtConvert, threadsNow());
    if (state != 0xC0DE || value18 != 0x5EED || colorTable != &host.table || rowBuffer != host.rowBuffer.data())
        return -901;
    if (bitmap->orientation != ORIENTATION_TOP_DOWN) host.orientationDuringSave = false;
    if (host.failConvertAtRow >= 0 && firstRow >= host.failConvertAtRow) return host.convertAnswer;
    const std::int32_t from = bitmap->bitsPerPixel, to = host.bitsAsked;
    const std::int32_t outBytes = rowBytes(bitmap->width, to);
    for (std::int32_t r = 0; r < rowsPerBand && firstRow + r < bitmap->height; ++r) {
        const std::uint8_t* source = bitmap->kernelPixels + static_cast<std::size_t>(firstRow + r) * bitmap->kernelStride;
        std::uint8_t* out = rowBuffer + static_cast<std::size_t>(r) * outBytes;
        if (from == to) {
            std::memcpy(out, source, static_cast<std::size_t>(outBytes));
            continue;
        }
        // Fewer bits: keep the low bits of each index.
        std::memset(out, 0, static_cast<std::size_t>(outBytes));
        for (std::int32_t x = 0; x < bitmap->width; ++x)
            putPixel(out, x, to, pixelAt(source, x, from) & ((1u << to) - 1));
    }
    return 1;
}

// endConversion carries no host value: the host of the save under way on
// this thread (saves may run on several at once).
thread_local TestHost* currentHost = nullptr;

std::int32_t HOST_CALL endConversion(BitmapDescriptor* bitmap, HostValue* state, std::uint32_t* flags,
                                     std::uint8_t** rowBuffer, HostColorTable** colorTable) {
    TestHost& host = *currentHost;
    ++host.ends;
    if (host.begins != host.ends) host.endMisused = true;
    if (bitmap != &host.bitmap->descriptor || state == nullptr || flags == nullptr || rowBuffer == nullptr ||
        colorTable == nullptr)
        host.endMisused = true;
    *state = 0;
    *rowBuffer = nullptr;
    *colorTable = nullptr;
    return 1;
}

}  // namespace

HostBitmap makeBitmap(std::int32_t width, std::int32_t height, std::int32_t bitsPerPixel,
                      const std::vector<std::uint32_t>& values, std::int32_t orientation) {
    HostBitmap bitmap;
    const std::int32_t stride = rowBytes(width, bitsPerPixel);
    bitmap.rows.assign(static_cast<std::size_t>(stride) * static_cast<std::size_t>(height), 0);
    for (std::int32_t y = 0; y < height; ++y) {
        const std::int32_t stored = orientation == ORIENTATION_TOP_DOWN ? y : height - 1 - y;
        std::uint8_t* row = bitmap.rows.data() + static_cast<std::size_t>(stored) * stride;
        for (std::int32_t x = 0; x < width; ++x)
            putPixel(row, x, bitsPerPixel, values.at(static_cast<std::size_t>(y) * width + x));
    }
    BitmapDescriptor& d = bitmap.descriptor;
    d.width = width;
    d.height = height;
    d.bitsPerPixel = bitsPerPixel;
    d.kernelStride = stride;
    d.orientation = orientation;
    d.palette = 0;
    d.colorOrder = bitsPerPixel == 24 ? COLOR_ORDER_BGR : COLOR_ORDER_RGB;
    return bitmap;
}

std::uint32_t pixelAt(const std::uint8_t* row, std::int32_t x, std::int32_t bitsPerPixel) {
    if (bitsPerPixel == 24) {
        return static_cast<std::uint32_t>(row[3 * x]) | static_cast<std::uint32_t>(row[3 * x + 1]) << 8 |
               static_cast<std::uint32_t>(row[3 * x + 2]) << 16;
    }
    std::uint32_t value = 0;
    for (std::int32_t b = 0; b < bitsPerPixel; ++b) {
        const std::int64_t bit = static_cast<std::int64_t>(x) * bitsPerPixel + b;
        value = value << 1 | ((row[bit >> 3] >> (7 - (bit & 7))) & 1u);
    }
    return value;
}

std::vector<std::uint32_t> randomPixels(std::size_t count, std::int32_t bitsPerPixel, std::uint32_t seed) {
    std::vector<std::uint32_t> values(count);
    std::uint32_t x = seed * 2654435761u + 1;
    const std::uint32_t mask = bitsPerPixel >= 32 ? 0xFFFFFFFFu : (1u << bitsPerPixel) - 1;
    for (auto& v : values) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        // Runs of equal pixels too, so both packet kinds occur.
        v = (x & 0x30000000u) == 0 && &v != values.data() ? *(&v - 1) : (x & mask);
    }
    return values;
}

std::vector<HostColorEntry> randomColors(std::size_t count, std::uint32_t seed) {
    std::vector<HostColorEntry> colors(count);
    const std::vector<std::uint32_t> raw = randomPixels(count, 24, seed);
    for (std::size_t i = 0; i < count; ++i) {
        colors[i] = {static_cast<std::uint8_t>(raw[i]), static_cast<std::uint8_t>(raw[i] >> 8),
                     static_cast<std::uint8_t>(raw[i] >> 16), 0x77};
    }
    return colors;
}

std::int32_t saveBitmapNamed(const char* name, HostBitmap& bitmap, TestHost& host, const SaveOptions& options,
                             std::uint32_t* flagsAfter) {
    bitmap.descriptor.kernelPixels = bitmap.rows.data();
    host.bitmap = &bitmap;
    SaveRequest request{};
    request.fileName = name;
    request.bitmap = &bitmap.descriptor;
    request.bitsPerPixel = options.bitsPerPixel < 0 ? bitmap.descriptor.bitsPerPixel : options.bitsPerPixel;
    request.formatId = options.formatId;
    request.flags = options.flags;
    request.value14 = reinterpret_cast<HostValue>(&host);
    request.value18 = 0x5EED;
    request.placementFlags = options.placementFlags;
    request.placementPage = options.placementPage;
    setSaveRequestCallbacks(request, beginConversion, endConversion, convertRows);
    currentHost = &host;
    const std::int32_t result = options.extension != nullptr ? fltSaveEx(&request, options.extension) : fltSave(&request);
    currentHost = nullptr;
    if (flagsAfter != nullptr) *flagsAfter = request.flags;
    return result;
}

int threadsNow() {
    std::error_code error;
    int count = 0;
    for (std::filesystem::directory_iterator it("/proc/self/task", error), end; !error && it != end; it.increment(error))
        ++count;
    return count;
}

std::int32_t saveBitmap(const std::string& path, HostBitmap& bitmap, TestHost& host, const SaveOptions& options,
                        std::uint32_t* flagsAfter) {
    return saveBitmapNamed(path.c_str(), bitmap, host, options, flagsAfter);
}

void writeBytes(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path);
}

}  // namespace ilbmtest
