// The filter DLL as a host that loads a filter per file finds it, under
// wine: a thousand cycles of LoadLibrary, a save and a load, FreeLibrary
// must leave the process's heaps and handles as they were; a plain save
// runs no thread of the module's beside its callbacks; a save on threads
// the host lends is byte for byte the plain one; and a kernel that fails
// every n-th call of a service leaves a save over an image, a deletion and
// an insertion as the old file or the new one, the result saying which. Written from the host
// records alone; the kernel DLL stays loaded, as a host's own kernel does.
//
//   wine_guest <reference folder> <work folder> --guest   (as run_under_wine.sh runs every host)
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "host/filter_extension.h"
#include "tests/wine/process_threads.h"

namespace {

int failures = 0;

void check(bool ok, const std::string& what) {
    if (ok) return;
    ++failures;
    std::printf("FAIL %s\n", what.c_str());
}

using SaveFn = std::int32_t(HOST_CALL*)(SaveRequest*);
using SaveExFn = std::int32_t(HOST_CALL*)(SaveRequest*, const FltExtension*);
using LoadFn = std::int32_t(HOST_CALL*)(LoadRequest*);
using FreePaletteFn = void(HOST_CALL*)(std::int32_t);
using DeleteFn = std::int32_t(HOST_CALL*)(DeletePageRequest*);
using ControlFn = void(HOST_CALL*)();
using ControlOneFn = void(HOST_CALL*)(std::int32_t);
using ControlTwoFn = void(HOST_CALL*)(std::int32_t, std::int32_t);

struct Image {
    std::int32_t width, height, depth;
    std::vector<std::uint8_t> rows;
    std::vector<std::uint8_t> buffer;
    HostColorTable table{};
    int threadsBefore = 0, mostThreads = 0;
    bool countThreads = false;
};

// A bound procedure as what it is: through a plain pointer, since the two
// function types are not related.
template <typename Fn>
Fn as(FARPROC procedure) {
    Fn fn;
    static_assert(sizeof fn == sizeof procedure);
    std::memcpy(&fn, &procedure, sizeof fn);
    return fn;
}

std::int32_t stride(const Image& image) { return (image.width * image.depth + 31) / 32 * 4; }

std::int32_t HOST_CALL begin(BitmapDescriptor*, HostValue*, std::int32_t, std::uint32_t*, std::uint8_t** rowBuffer,
                             std::int32_t, HostValue value14, HostValue, HostColorTable** colorTable) {
    auto& image = *reinterpret_cast<Image*>(value14);
    *rowBuffer = image.buffer.data();
    *colorTable = &image.table;
    return 1;
}

std::int32_t HOST_CALL convert(BitmapDescriptor*, HostValue, std::uint8_t* rowBuffer, std::int32_t firstRow,
                               std::int32_t, std::uint32_t, HostValue value14, HostValue, HostColorTable*) {
    auto& image = *reinterpret_cast<Image*>(value14);
    if (image.countThreads && firstRow % 64 == 0) image.mostThreads = std::max(image.mostThreads, winetest::threadsOfProcess());
    std::memcpy(rowBuffer, &image.rows[static_cast<std::size_t>(firstRow) * stride(image)],
                static_cast<std::size_t>(stride(image)));
    return 1;
}

std::int32_t HOST_CALL end(BitmapDescriptor*, HostValue*, std::uint32_t*, std::uint8_t**, HostColorTable**) { return 1; }

std::int32_t HOST_CALL band(HostValue, BitmapDescriptor*, std::uint8_t*, std::int32_t, std::int32_t, std::int32_t,
                            HostValue) {
    return 1;
}

Image makeImage(std::int32_t width, std::int32_t height, std::int32_t depth) {
    Image image{width, height, depth, {}, {}};
    image.rows.resize(static_cast<std::size_t>(stride(image)) * height);
    std::uint32_t seed = 12345;
    for (std::size_t i = 0; i < image.rows.size(); ++i) {
        seed = seed * 1103515245u + 12345u;
        // Runs and noise, so that packing does some work.
        image.rows[i] = (i / 7) % 3 == 0 ? static_cast<std::uint8_t>(seed >> 24) : static_cast<std::uint8_t>(i / 97);
    }
    image.buffer.resize(static_cast<std::size_t>(stride(image)));
    return image;
}

std::int32_t save(FARPROC fn, const FltExtension* extension, const std::string& path, Image& image,
                  std::int32_t format = FMT_ILBM, std::uint32_t placement = 0, std::uint32_t placePage = 0) {
    BitmapDescriptor bitmap{};
    bitmap.width = image.width;
    bitmap.height = image.height;
    bitmap.bitsPerPixel = image.depth;
    SaveRequest request{};
    request.fileName = path.c_str();
    request.bitmap = &bitmap;
    request.bitsPerPixel = image.depth;
    request.formatId = format;
    request.placementFlags = placement;
    request.placementPage = placePage;
    request.value14 = reinterpret_cast<HostValue>(&image);
    setSaveRequestCallbacks(request, begin, end, convert);
    if (extension == nullptr) return as<SaveFn>(fn)(&request);
    return as<SaveExFn>(fn)(&request, extension);
}

std::vector<char> fileBytes(const std::string& path) {
    std::vector<char> bytes;
    if (FILE* file = std::fopen(path.c_str(), "rb")) {
        char buffer[65536];
        for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, file)) > 0;) bytes.insert(bytes.end(), buffer, buffer + got);
        std::fclose(file);
    }
    return bytes;
}

// Bytes in use in every heap of the process.
SIZE_T heapInUse() {
    HANDLE heaps[64];
    const DWORD count = GetProcessHeaps(64, heaps);
    SIZE_T used = 0;
    for (DWORD h = 0; h < count && h < 64; ++h) {
        if (!HeapLock(heaps[h])) continue;
        PROCESS_HEAP_ENTRY entry{};
        while (HeapWalk(heaps[h], &entry))
            if ((entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) != 0) used += entry.cbData;
        HeapUnlock(heaps[h]);
    }
    return used;
}

// Handles open in the process: every handle value that names one (wine's
// GetProcessHandleCount answers 0).
DWORD handleCount() {
    DWORD count = 0;
    for (std::uintptr_t value = 4; value < 65536; value += 4) {
        DWORD flags = 0;
        if (GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags)) ++count;
    }
    return count;
}

void cycle(const std::string& path, Image& image, FreePaletteFn freePalette) {
    const HMODULE dll = LoadLibraryA("ilbmfilter.dll");
    if (dll == nullptr) {
        check(false, "LoadLibrary(ilbmfilter.dll)");
        return;
    }
    check(save(GetProcAddress(dll, MAKEINTRESOURCEA(102)), nullptr, path, image) == 1, "cycle: fltSave");
    BitmapDescriptor loaded{};
    LoadRequest request = loadRequestFor(path.c_str(), &loaded, band, 0);
    check(as<LoadFn>(GetProcAddress(dll, MAKEINTRESOURCEA(101)))(&request) == 1, "cycle: fltLoad");
    freePalette(loaded.palette);
    check(FreeLibrary(dll) != 0, "FreeLibrary(ilbmfilter.dll)");
}

std::int32_t HOST_CALL lendStart(void* host, FltThreadRun run, void* argument, void** thread) {
    ++*static_cast<int*>(host);
    *thread = CreateThread(nullptr, 0, reinterpret_cast<LPTHREAD_START_ROUTINE>(reinterpret_cast<void*>(run)),
                           argument, 0, nullptr);
    return *thread != nullptr ? 1 : 0;
}

void HOST_CALL lendJoin(void*, void* thread) {
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
}

void putFile(const std::string& path, const std::vector<char>& bytes) {
    if (FILE* file = std::fopen(path.c_str(), "wb")) {
        std::fwrite(bytes.data(), 1, bytes.size(), file);
        std::fclose(file);
    }
}

// The kernel's test controls for faults that come back: every n-th read,
// seek or write failing (services 1, 2, 3), or every n-th write landing
// half while the kernel answers that all of it landed.
struct Faults {
    ControlFn reset;
    ControlTwoFn failEvery, writeAnswer;
    ControlOneFn shortWriteEvery;
};

// Runs `edit` on a file holding `before` under every such kernel, n from 2
// to 16: the file afterwards must be `before` or what the edit makes, and
// the result must say which.
template <typename Edit>
void repeatedFaults(const char* what, const std::string& path, const std::vector<char>& before, const Faults& faults,
                    Edit edit) {
    putFile(path, before);
    faults.reset();
    check(edit() == 1, std::string(what) + ": fault-free edit");
    const std::vector<char> done = fileBytes(path);
    int finished = 0, runs = 0;
    for (const std::int32_t service : {1, 2, 3, 0}) {
        for (std::int32_t n = 2; n <= 16; ++n) {
            putFile(path, before);
            faults.reset();
            if (service == 0) {
                faults.writeAnswer(2, 0);  // the count asked for, whatever landed
                faults.shortWriteEvery(n);
            } else {
                faults.failEvery(service, n);
            }
            const std::int32_t result = edit();
            faults.reset();
            const std::vector<char> after = fileBytes(path);
            ++runs;
            const std::string run = std::string(what) + ", every " + std::to_string(n) + "th " +
                                    (service == 0 ? "write short" : "call of service " + std::to_string(service));
            if (result == 1) {
                ++finished;
                check(after == done, run + ": success over another file");
            } else {
                check(after == before, run + ": failure " + std::to_string(result) + " over a changed file");
            }
        }
    }
    std::printf("%s: %d runs under repeated faults, %d finished\n", what, runs, finished);
}

}  // namespace

// A load with the extension's extras: a brush of 16 x 2 pixels, 1 plane,
// masking 2 with colour 1, and an ANNO; its details, its chunk and its
// alpha must arrive through the host's calling convention.
struct Extras {
    int chunks = 0, alphaRows = 0, bands = 0;
    bool alphaRight = true, annoRight = false;
};

std::int32_t HOST_CALL extrasChunk(void* host, std::uint32_t id, const std::uint8_t* data, std::uint32_t length) {
    auto& extras = *static_cast<Extras*>(host);
    ++extras.chunks;
    extras.annoRight = id == fltChunkId("ANNO") && length == 3 && std::memcmp(data, "abc", 3) == 0;
    return 1;
}

std::int32_t HOST_CALL extrasAlpha(void* host, std::int32_t y, const std::uint8_t* alpha, std::int32_t width) {
    auto& extras = *static_cast<Extras*>(host);
    ++extras.alphaRows;
    // Row 0 holds 0xF0 0x0F: pixels 0 to 3 and 12 to 15 are colour 1.
    for (std::int32_t x = 0; x < width; ++x) {
        const bool clear = y == 0 && (x < 4 || x >= 12);
        if (alpha[x] != (clear ? 0 : 255)) extras.alphaRight = false;
    }
    return extras.bands == extras.alphaRows - 1 ? 1 : 0;  // each row's alpha before its band
}

std::int32_t HOST_CALL extrasBand(HostValue first, BitmapDescriptor*, std::uint8_t*, std::int32_t, std::int32_t,
                                  std::int32_t, HostValue) {
    ++reinterpret_cast<Extras*>(first)->bands;
    return 1;
}

void loadWithExtras(HMODULE dll, const std::string& path, FreePaletteFn freePalette) {
    const unsigned char file[] = {
        'F', 'O', 'R', 'M', 0, 0, 0, 70, 'I', 'L', 'B', 'M',
        'B', 'M', 'H', 'D', 0, 0, 0, 20, 0, 16, 0, 2, 0, 0, 0, 0, 1, 2, 0, 0, 0, 1, 10, 11, 0, 16, 0, 2,
        'C', 'M', 'A', 'P', 0, 0, 0, 6, 0, 0, 0, 255, 255, 255,
        'A', 'N', 'N', 'O', 0, 0, 0, 3, 'a', 'b', 'c', 0,
        'B', 'O', 'D', 'Y', 0, 0, 0, 4, 0xF0, 0x0F, 0x00, 0x00};
    static_assert(sizeof file == 70 + 8);
    putFile(path, std::vector<char>(file, file + sizeof file));
    Extras extras;
    FltPageDetails details{};
    FltLoadExtras load{&extras, &details, extrasChunk, extrasAlpha, nullptr};
    const FltExtension extension{sizeof(FltExtension), FLT_EXTENSION_VERSION, nullptr, &load, nullptr, nullptr};
    BitmapDescriptor bitmap{};
    LoadRequest request = loadRequestFor(path.c_str(), &bitmap, extrasBand, reinterpret_cast<HostValue>(&extras));
    using LoadExFn = std::int32_t(HOST_CALL*)(LoadRequest*, const FltExtension*);
    check(as<LoadExFn>(GetProcAddress(dll, MAKEINTRESOURCEA(105)))(&request, &extension) == 1, "fltLoadEx");
    if (bitmap.palette != 0) freePalette(bitmap.palette);
    check(details.formType == fltChunkId("ILBM") && details.masking == 2 && details.transparentColour == 1 &&
              (details.fields & FLT_DETAIL_TRANSPARENT) != 0 && details.xAspect == 10 && details.yAspect == 11,
          "fltLoadEx: the details");
    check(extras.chunks == 1 && extras.annoRight, "fltLoadEx: the ANNO chunk");
    check(extras.alphaRows == 2 && extras.bands == 2 && extras.alphaRight, "fltLoadEx: the alpha rows");
    DeleteFileA(path.c_str());
}

// Frames after the first of an animation save: frame k is frames[k - 1],
// handed by changing the request's callback value.
struct FrameFeed {
    std::vector<Image>* frames;
    std::uint32_t asked = 0;
};

std::int32_t HOST_CALL feedFrame(void* host, std::uint32_t frame, SaveRequest* request, std::uint32_t* jiffies) {
    auto& feed = *static_cast<FrameFeed*>(host);
    ++feed.asked;
    if (frame > feed.frames->size()) return 0;
    request->value14 = reinterpret_cast<HostValue>(&(*feed.frames)[frame - 1]);
    *jiffies = 4;
    return 1;
}

// Five frames in one fltSaveEx, through the host's FltAnimFrames callback
// in the DLL's calling convention, make the file five calls make.
void animationInOneCall(HMODULE dll, const std::string& path) {
    std::vector<Image> frames;
    for (std::size_t f = 0; f < 5; ++f) {
        Image image = makeImage(80, 40, 4);
        for (std::size_t i = f; i < image.rows.size(); i += 37) image.rows[i] ^= 0x5A;
        frames.push_back(image);
    }
    const FARPROC saveEx = GetProcAddress(dll, MAKEINTRESOURCEA(106));
    FltSaveExtras extras{};
    extras.fields = FLT_SAVE_ANIM;
    extras.frameJiffies = 4;
    const FltExtension one{sizeof(FltExtension), FLT_EXTENSION_VERSION, nullptr, nullptr, &extras, nullptr};
    for (std::size_t f = 0; f < frames.size(); ++f) {
        extras.animFrame = f == 0 ? FLT_ANIM_FIRST : FLT_ANIM_APPEND;
        check(save(saveEx, &one, path, frames[f]) == 1, "an animation frame saved");
    }
    const std::vector<char> oneByOne = fileBytes(path);
    FrameFeed feed{&frames};
    const FltAnimFrames further{&feed, feedFrame};
    extras.animFrame = FLT_ANIM_FIRST;
    const FltExtension all{sizeof(FltExtension), FLT_EXTENSION_VERSION, nullptr, nullptr, &extras, &further};
    check(save(saveEx, &all, path, frames[0]) == 1, "an animation saved in one call");
    check(feed.asked == 5, "frames asked for: " + std::to_string(feed.asked) + ", not 5");
    check(fileBytes(path) == oneByOne, "an animation saved in one call differs from one saved a frame a call");
}

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    if (argc != 4 || std::string(argv[3]) != "--guest") {
        std::fprintf(stderr, "usage: wine_guest <reference folder> <work folder> --guest\n");
        return 2;
    }
    CreateDirectoryA(argv[2], nullptr);
    const std::string path = std::string(argv[2]) + "/guest.iff";
    const HMODULE kernel = LoadLibraryA(ILBM_KERNEL_DLL_NAME);
    check(kernel != nullptr, "LoadLibrary(" ILBM_KERNEL_DLL_NAME ")");
    if (kernel == nullptr) return 1;
    const auto freePalette = as<FreePaletteFn>(GetProcAddress(kernel, "kctlFreePalette"));
    check(freePalette != nullptr, "the kernel has no kctlFreePalette");
    if (freePalette == nullptr) return 1;

    Image small = makeImage(64, 48, 8);
    for (int i = 0; i < 3; ++i) cycle(path, small, freePalette);
    const SIZE_T heapBefore = heapInUse();
    const DWORD handlesBefore = handleCount();
    for (int i = 0; i < 1000 && failures == 0; ++i) cycle(path, small, freePalette);
    const SIZE_T heapAfter = heapInUse();
    const DWORD handlesAfter = handleCount();
    std::printf("1,000 cycles: heap %lu -> %lu bytes, handles %lu -> %lu\n", static_cast<unsigned long>(heapBefore),
                static_cast<unsigned long>(heapAfter), static_cast<unsigned long>(handlesBefore),
                static_cast<unsigned long>(handlesAfter));
    check(heapAfter < heapBefore + 64 * 1024, "1,000 cycles kept 64 KiB of heap or more");
    check(handlesAfter <= handlesBefore, "1,000 cycles kept handles");

    const HMODULE dll = LoadLibraryA("ilbmfilter.dll");
    check(dll != nullptr, "LoadLibrary(ilbmfilter.dll)");
    if (dll == nullptr) return 1;
    for (const std::int32_t depth : {8, 24}) {
        Image large = makeImage(1024, depth == 8 ? 1024 : 512, depth);
        large.countThreads = true;
        large.threadsBefore = winetest::threadsOfProcess();
        check(save(GetProcAddress(dll, MAKEINTRESOURCEA(102)), nullptr, path, large) == 1, "large fltSave");
        check(large.threadsBefore > 0 && large.mostThreads == large.threadsBefore,
              "a plain save ran threads beside its callbacks: " + std::to_string(large.mostThreads) + " against " +
                  std::to_string(large.threadsBefore));
        const std::vector<char> plain = fileBytes(path);
        large.countThreads = false;
        int started = 0;
        const FltThreads threads{3, &started, lendStart, lendJoin};
        const FltExtension extension{sizeof(FltExtension), FLT_EXTENSION_VERSION, &threads, nullptr, nullptr, nullptr};
        check(save(GetProcAddress(dll, MAKEINTRESOURCEA(106)), &extension, path, large) == 1, "fltSaveEx");
        check(started == 3, "the lent threads were not all used: " + std::to_string(started));
        check(fileBytes(path) == plain, "a save on lent threads differs from the plain one");
    }
    const Faults faults{as<ControlFn>(GetProcAddress(kernel, "kctlReset")),
                        as<ControlTwoFn>(GetProcAddress(kernel, "kctlFailEvery")),
                        as<ControlTwoFn>(GetProcAddress(kernel, "kctlWriteAnswer")),
                        as<ControlOneFn>(GetProcAddress(kernel, "kctlShortWriteEvery"))};
    check(faults.reset != nullptr && faults.failEvery != nullptr && faults.writeAnswer != nullptr &&
              faults.shortWriteEvery != nullptr,
          "the kernel lacks a fault control");
    if (failures == 0) {
        const FARPROC plainSave = GetProcAddress(dll, MAKEINTRESOURCEA(102));
        const auto deletePage = as<DeleteFn>(GetProcAddress(dll, MAKEINTRESOURCEA(103)));
        Image a = makeImage(200, 60, 8), b = makeImage(120, 40, 24), c = makeImage(90, 30, 4), d = makeImage(64, 20, 8);
        DeleteFileA(path.c_str());
        for (Image* page : {&a, &b, &c}) check(save(plainSave, nullptr, path, *page, FMT_ILBM_CAT) == 1, "a page saved");
        const std::vector<char> three = fileBytes(path);
        check(save(plainSave, nullptr, path, c) == 1, "a single image saved");
        const std::vector<char> single = fileBytes(path);
        repeatedFaults("24 bits over an image", path, single, faults, [&] { return save(plainSave, nullptr, path, b); });
        repeatedFaults("delete page 2 of 3", path, three, faults, [&] {
            DeletePageRequest request{path.c_str(), 2};
            return deletePage(&request);
        });
        repeatedFaults("insert before page 1", path, three, faults,
                       [&] { return save(plainSave, nullptr, path, d, FMT_ILBM_CAT, PLACE_INSERT, 1); });
    }
    loadWithExtras(dll, path, freePalette);
    animationInOneCall(dll, path);
    FreeLibrary(dll);
    DeleteFileA(path.c_str());
    std::printf("%d failures\n", failures);
    return failures == 0 ? 0 : 1;
}
