#include "tests/support/host_calls.h"

#include <cstring>

namespace ilbmtest {

InfoResult infoFor(const std::string& path, std::uint32_t page) {
    InfoResult out{};
    std::memset(&out.info, 0xA5, sizeof out.info);
    const std::int32_t file = krnOpen(path.c_str(), KRN_O_UNTRANSLATED, KRN_PERM_READ);
    if (file < 0) {
        out.result = -10000;
        return out;
    }
    InfoRequest request{};
    request.file = file;
    request.info = &out.info;
    request.page = page;
    out.result = fltInfo(&request);
    krnClose(file);
    return out;
}

namespace {

struct Capture {
    LoadResult* load;
    std::int32_t bytesPerLine;
    int stopAt;
};

std::int32_t HOST_CALL captureBand(HostValue first, BitmapDescriptor*, std::uint8_t* band, std::int32_t flags,
                                   std::int32_t firstRow, std::int32_t rows, HostValue last) {
    auto* capture = reinterpret_cast<Capture*>(first);
    if (last != 0x5EED) return -999;  // the two user values must arrive as given
    Band b{flags, firstRow, rows, Bytes(band, band + capture->bytesPerLine * rows)};
    capture->load->bands.push_back(std::move(b));
    if (capture->stopAt >= 0 && static_cast<int>(capture->load->bands.size()) > capture->stopAt) return 0;
    return 1;
}

}  // namespace

LoadResult loadFile(const std::string& path, std::uint32_t page, int stopAt,
                    const std::function<void()>& beforeLoad) {
    LoadResult load;
    const InfoResult info = infoFor(path, page);
    const std::int32_t bytesPerLine =
        info.result == 1 ? static_cast<std::int32_t>((static_cast<std::uint64_t>(info.info.width) *
                                                          static_cast<std::uint64_t>(info.info.bitsPerPixel) +
                                                      31) /
                                                     32 * 4)
                         : 0;
    Capture capture{&load, bytesPerLine, stopAt};
    std::memset(&load.bitmap, 0, sizeof load.bitmap);
    load.bitmap.palette = -77;
    load.bitmap.orientation = -77;
    load.bitmap.colorOrder = -77;
    LoadRequest request{};
    request.fileName = path.c_str();
    request.bitmap = &load.bitmap;
    request.callback = captureBand;
    request.callbackLast = 0x5EED;
    request.callbackFirst = reinterpret_cast<HostValue>(&capture);
    request.page = page;
    if (beforeLoad) beforeLoad();
    load.result = fltLoad(&request);
    if (load.bitmap.palette != -77 && load.bitmap.palette != 0) {
        load.paletteSize = kctlPaletteSize(load.bitmap.palette);
        if (load.paletteSize > 0) {
            load.palette.resize(static_cast<std::size_t>(load.paletteSize));
            krnGetPaletteEntries(load.bitmap.palette, 0, load.paletteSize, load.palette.data());
        }
        kctlFreePalette(load.bitmap.palette);
    }
    return load;
}

namespace {

struct PagesCapture {
    const std::string* path;
    PagesResult* out;
    std::uint32_t last;
    Capture band;
    // Each page's, taken before the load: a fltInfo of the test's own
    // inside the load would meet the faults armed for the module's calls.
    std::vector<std::int32_t> bytesPerLine;
};

std::int32_t bytesPerLineOf(const std::string& path, std::uint32_t page) {
    const InfoResult info = infoFor(path, page);
    if (info.result != 1) return 0;
    return static_cast<std::int32_t>(
        (static_cast<std::uint64_t>(info.info.width) * static_cast<std::uint64_t>(info.info.bitsPerPixel) + 31) / 32 *
        4);
}

// The palette of the page just loaded, read back and released.
void takePalette(LoadResult& load) {
    if (load.bitmap.palette == -77 || load.bitmap.palette == 0) return;
    load.paletteSize = kctlPaletteSize(load.bitmap.palette);
    if (load.paletteSize > 0) {
        load.palette.resize(static_cast<std::size_t>(load.paletteSize));
        krnGetPaletteEntries(load.bitmap.palette, 0, load.paletteSize, load.palette.data());
    }
    kctlFreePalette(load.bitmap.palette);
    load.bitmap.palette = 0;
}

void startPage(PagesCapture& capture, std::uint32_t page, LoadRequest& request) {
    capture.out->pages.emplace_back();
    LoadResult& load = capture.out->pages.back();
    std::memset(&load.bitmap, 0, sizeof load.bitmap);
    load.bitmap.palette = -77;
    const std::int32_t bytes = page < capture.bytesPerLine.size() ? capture.bytesPerLine[page] : 0;
    capture.band = Capture{&load, bytes, -1};
    request.bitmap = &load.bitmap;
}

std::int32_t HOST_CALL nextPageOf(void* host, std::uint32_t page, LoadRequest* request) {
    auto& capture = *static_cast<PagesCapture*>(host);
    capture.out->asked.push_back(page);
    takePalette(capture.out->pages.back());
    capture.out->pages.back().result = 1;
    if (page > capture.last) return 0;
    startPage(capture, page, *request);
    return 1;
}

}  // namespace

PagesResult loadPagesInOneCall(const std::string& path, std::uint32_t first, std::uint32_t last,
                               const std::function<void()>& beforeLoad) {
    PagesResult out;
    out.pages.reserve(last >= first ? last - first + 2 : 1);
    PagesCapture capture{&path, &out, last, {}, {}};
    capture.bytesPerLine.assign(static_cast<std::size_t>(last) + 2, 0);
    for (std::uint32_t page = first; page <= last + 1; ++page) capture.bytesPerLine[page] = bytesPerLineOf(path, page);
    LoadRequest request{};
    request.fileName = path.c_str();
    request.callback = captureBand;
    request.callbackLast = 0x5EED;
    request.callbackFirst = reinterpret_cast<HostValue>(&capture.band);
    request.page = first;
    startPage(capture, first, request);
    FltLoadExtras extras{};
    extras.host = &capture;
    extras.nextPage = nextPageOf;
    FltExtension extension{sizeof(FltExtension), FLT_EXTENSION_VERSION, nullptr, &extras, nullptr, nullptr};
    if (beforeLoad) beforeLoad();
    out.result = fltLoadEx(&request, &extension);
    // The page the call ended in.
    LoadResult& current = out.pages.back();
    takePalette(current);
    current.result = out.result;
    return out;
}

bool sameBands(const LoadResult& a, const LoadResult& b) {
    if (a.result != b.result || a.bands.size() != b.bands.size() || a.palette.size() != b.palette.size()) return false;
    for (std::size_t i = 0; i < a.bands.size(); ++i)
        if (a.bands[i].data != b.bands[i].data || a.bands[i].flags != b.bands[i].flags) return false;
    for (std::size_t i = 0; i < a.palette.size(); ++i)
        if (std::memcmp(&a.palette[i], &b.palette[i], sizeof a.palette[i]) != 0) return false;
    return a.bitmap.colorOrder == b.bitmap.colorOrder;
}

std::vector<Rgb> rowToRgb(const LoadResult& load, std::size_t y, std::int32_t width, std::int32_t bitsPerPixel) {
    std::vector<Rgb> out;
    const Bytes& row = load.row(y);
    for (std::int32_t x = 0; x < width; ++x) {
        if (bitsPerPixel == 24) {
            const std::uint8_t* p = &row[static_cast<std::size_t>(3 * x)];
            // HAM rows come as red, green, blue; 24-plane rows as blue, green, red.
            if (load.bitmap.colorOrder == 1) {
                out.push_back({p[2], p[1], p[0]});
            } else {
                out.push_back({p[0], p[1], p[2]});
            }
            continue;
        }
        std::uint32_t value = 0;
        for (std::int32_t b = 0; b < bitsPerPixel; ++b) {
            const std::int64_t bit = static_cast<std::int64_t>(x) * bitsPerPixel + b;
            value = value << 1 | ((row[static_cast<std::size_t>(bit >> 3)] >> (7 - (bit & 7))) & 1u);
        }
        const HostColorEntry c = value < load.palette.size() ? load.palette[value] : HostColorEntry{0, 0, 0, 0};
        out.push_back({c.red, c.green, c.blue});
    }
    return out;
}

std::vector<WriteAnswer> oddWriteAnswers() {
    std::vector<WriteAnswer> answers = {{KCTL_ANSWER_VALUE, 0, "0"},
                                        {KCTL_ANSWER_VALUE, 1, "1"},
                                        {KCTL_ANSWER_VALUE, -1, "-1"},
                                        {KCTL_ANSWER_COUNT_PLUS, 1, "count + 1"}};
    for (std::int32_t seed : {1, 0x5EED, 0x7FFFFFFF})
        answers.push_back({KCTL_ANSWER_RANDOM, seed, "random words from " + std::to_string(seed)});
    return answers;
}

}  // namespace ilbmtest
