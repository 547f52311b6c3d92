// A 32-bit Windows host for the filter DLL, run under wine. It loads the DLL
// the way the host toolkit does, binds every entry point by ordinal and by
// name, and drives the cases of the native reference with request records
// built as raw bytes at the host's own offsets: it uses none of the module's
// headers, so a record laid out differently in the module shows here. Every
// call and callback is checked to keep the build's calling convention.
// With --threads, the cases then run again from many threads at once, each
// on files of its own, and every thread must see what the single run saw.
//
//   wine_host <reference folder> <work folder> [--odd-write-answers | --threads]
//   wine_host --time <image folder> [runs] [buffered]   times loads and saves instead
#include <windows.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/host_timing.h"
#include "tests/wine/observation.h"
#include "tests/wine/process_threads.h"

#ifndef ILBM_KERNEL_DLL_NAME
#error "ILBM_KERNEL_DLL_NAME must name the kernel DLL"
#endif

// The host's calling convention, the build's choice like the DLL's: the
// entry points, the callbacks below and the kernel's functions use it.
#if defined(ILBM_HOST_CDECL)
#define HOST_CC __cdecl
#define HOST_CC_NAME "__cdecl"
constexpr bool kCalleePops = false;
#else
#define HOST_CC __stdcall
#define HOST_CC_NAME "__stdcall"
constexpr bool kCalleePops = true;
#endif

using winetest::Bytes;
using winetest::Case;
using winetest::Observation;

namespace {

// ---- reporting ---------------------------------------------------------------

// Failures of all threads; per thread, the case being run and which of the
// many threads runs it (-1: the main thread).
std::atomic<int> failures{0};
thread_local const char* currentCase = "start";
thread_local int currentThread = -1;

void fail(const std::string& what) {
    if (currentThread >= 0) {
        std::printf("FAIL thread %d, %s: %s\n", currentThread, currentCase, what.c_str());
    } else {
        std::printf("FAIL %s: %s\n", currentCase, what.c_str());
    }
    ++failures;
}

bool check(bool ok, const std::string& what) {
    if (!ok) fail(what);
    return ok;
}

std::string shortened(const std::string& text) { return text.size() > 160 ? text.substr(0, 160) + "..." : text; }

// ---- raw host records -------------------------------------------------------

std::uint32_t address(const void* p) { return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(p)); }

// A host record: bytes at the host's offsets, filled with a pattern so that a
// field read from or written to the wrong place shows.
struct Record {
    Bytes bytes;
    Record(std::size_t size, std::uint8_t fill) : bytes(size, fill) {}
    std::uint8_t* data() { return bytes.data(); }
    std::uint32_t at() { return address(bytes.data()); }
    void put(std::size_t offset, std::uint32_t value) { std::memcpy(&bytes[offset], &value, 4); }
    std::uint32_t get(std::size_t offset) const {
        std::uint32_t value;
        std::memcpy(&value, &bytes[offset], 4);
        return value;
    }
    std::int32_t gets(std::size_t offset) const { return static_cast<std::int32_t>(get(offset)); }
};

// Checks that only the listed byte ranges [from, to) of a record changed.
void checkOnlyChanged(const Record& record, const Bytes& before, std::initializer_list<std::pair<std::size_t, std::size_t>> allowed,
                      const char* what) {
    for (std::size_t i = 0; i < before.size(); ++i) {
        bool inside = false;
        for (const auto& [from, to] : allowed) inside = inside || (i >= from && i < to);
        if (!inside && record.bytes[i] != before[i]) {
            char text[96];
            std::snprintf(text, sizeof text, "%s byte 0x%02X changed from 0x%02X to 0x%02X", what,
                          static_cast<unsigned>(i), before[i], record.bytes[i]);
            fail(text);
            return;
        }
    }
}

// ---- calling across the boundary --------------------------------------------

// Calls a function with 32-bit arguments, pushed last first, and checks what
// it left on the stack on return: nothing when the callee removes its
// arguments (__stdcall), all of them when the caller does (__cdecl). The
// host's own functions use the host's convention; DllMain, called by the
// system loader, is always __stdcall.
std::int32_t call(FARPROC fn, std::initializer_list<std::uint32_t> args, const char* what,
                  bool calleePops = kCalleePops) {
    std::uint32_t list[12] = {};
    std::uint32_t count = 0;
    for (const std::uint32_t a : args) list[count++] = a;
    std::int32_t result = 0;
    std::uint32_t left = count;  // in: arguments; out: bytes the callee left on the stack
    void* target = reinterpret_cast<void*>(fn);
    asm volatile(
        "movl %%esp, %%edi\n\t"
        "1:\n\t"
        "testl %%ecx, %%ecx\n\t"
        "jz 2f\n\t"
        "decl %%ecx\n\t"
        "pushl (%%esi,%%ecx,4)\n\t"
        "jmp 1b\n\t"
        "2:\n\t"
        "call *%%ebx\n\t"
        "movl %%edi, %%ecx\n\t"
        "subl %%esp, %%ecx\n\t"
        "movl %%edi, %%esp\n\t"
        : "=a"(result), "+c"(left)
        : "S"(list), "b"(target)
        : "edi", "edx", "memory", "cc");
    const std::uint32_t wanted = calleePops ? 0 : 4 * count;
    if (left != wanted) {
        fail(std::string(what) + ": the callee left " + std::to_string(static_cast<std::int32_t>(left)) +
             " bytes on the stack, wanted " + std::to_string(wanted) + " (" +
             (calleePops ? "__stdcall" : "__cdecl") + ")");
    }
    return result;
}

// Entry points of a callback, seen from inside it: the frame of every call
// made from the same loop of the module must sit at the same place, or the
// module and the callback disagree on who removes the arguments.
struct FrameWatch {
    std::uintptr_t frame = 0;
    bool drifted = false;
    void see(void* here) {
        const auto at = reinterpret_cast<std::uintptr_t>(here);
        if (frame != 0 && at != frame) drifted = true;
        frame = at;
    }
};

// ---- the two DLLs -----------------------------------------------------------

struct Filter {
    HMODULE dll = nullptr;
    FARPROC dllMain = nullptr, info = nullptr, load = nullptr, save = nullptr, deletePage = nullptr;
    FARPROC infoEx = nullptr, loadEx = nullptr, saveEx = nullptr, extensionVersion = nullptr;
};

struct Kernel {
    HMODULE dll = nullptr;
    FARPROC open = nullptr, close = nullptr, paletteEntries = nullptr;
    FARPROC liveBlocks = nullptr, openHandles = nullptr, paletteSize = nullptr, freePalette = nullptr;
    FARPROC livePalettes = nullptr, calls = nullptr, plainReads = nullptr;
};

Filter filter;
Kernel kernel;

// The threads of this process, and how many ran when the cases began: a
// callback of a single-threaded run must never see one of the module's
// beside it (-1: not counted, as in the run from many threads).
int threadsOfCases = -1;

// Asked at a callback's first row and every 64th: a snapshot is costly.
void checkAlone(const char* callback) {
    if (threadsOfCases < 0 || currentThread != -1) return;
    const int now = winetest::threadsOfProcess();
    check(now == threadsOfCases, std::string(callback) + " ran beside " + std::to_string(now - threadsOfCases) +
                                     " thread(s) the module started");
}

FARPROC byOrdinal(HMODULE dll, int ordinal) { return GetProcAddress(dll, MAKEINTRESOURCEA(ordinal)); }

bool bindFilter() {
    currentCase = "exports";
    filter.dll = LoadLibraryA("ilbmfilter.dll");
    if (!check(filter.dll != nullptr, "LoadLibrary(ilbmfilter.dll) failed, error " + std::to_string(GetLastError())))
        return false;
    struct Export {
        int ordinal;
        const char* name;
        FARPROC* slot;
    };
    const Export exports[] = {{1, "DllMain", &filter.dllMain},
                              {100, "fltInfo", &filter.info},
                              {101, "fltLoad", &filter.load},
                              {102, "fltSave", &filter.save},
                              {103, "fltDeletePage", &filter.deletePage},
                              {104, "fltInfoEx", &filter.infoEx},
                              {105, "fltLoadEx", &filter.loadEx},
                              {106, "fltSaveEx", &filter.saveEx},
                              {107, "fltExtensionVersion", &filter.extensionVersion}};
    bool ok = true;
    for (const Export& e : exports) {
        const FARPROC numbered = byOrdinal(filter.dll, e.ordinal);
        const FARPROC named = GetProcAddress(filter.dll, e.name);
        ok = check(numbered != nullptr, std::string(e.name) + ": no export at ordinal " + std::to_string(e.ordinal)) && ok;
        ok = check(named != nullptr, std::string(e.name) + ": no export of that name") && ok;
        ok = check(numbered == named, std::string(e.name) + ": ordinal and name give different addresses") && ok;
        *e.slot = numbered;
    }
    for (int ordinal = 2; ordinal <= 99; ++ordinal) {
        check(byOrdinal(filter.dll, ordinal) == nullptr, "ordinal " + std::to_string(ordinal) + " is not empty");
    }
    for (int ordinal = 108; ordinal <= 300; ++ordinal) {
        check(byOrdinal(filter.dll, ordinal) == nullptr, "unexpected export at ordinal " + std::to_string(ordinal));
    }
    return ok;
}

bool bindKernel() {
    currentCase = "kernel";
    // The filter's import brought the kernel in; the host uses the same one.
    kernel.dll = GetModuleHandleA(ILBM_KERNEL_DLL_NAME);
    if (!check(kernel.dll != nullptr, "the filter did not load " ILBM_KERNEL_DLL_NAME)) return false;
    const std::pair<int, const char*> services[] = {
        {174, "krnAlloc"}, {179, "krnFree"}, {189, "krnOpen"}, {188, "krnClose"},
        {190, "krnRead"}, {192, "krnWrite"}, {191, "krnSeek"}, {162, "krnMakeGrayPalette"},
        {163, "krnMakePalette"}, {169, "krnGetPaletteEntries"}, {221, "krnSetOrientation"}};
    for (const auto& [ordinal, name] : services) {
        check(byOrdinal(kernel.dll, ordinal) != nullptr, std::string(name) + ": no export at ordinal " + std::to_string(ordinal));
        check(GetProcAddress(kernel.dll, name) == nullptr, std::string(name) + " is exported by name");
    }
    kernel.open = byOrdinal(kernel.dll, 189);
    kernel.close = byOrdinal(kernel.dll, 188);
    kernel.paletteEntries = byOrdinal(kernel.dll, 169);
    kernel.liveBlocks = GetProcAddress(kernel.dll, "kctlLiveBlocks");
    kernel.openHandles = GetProcAddress(kernel.dll, "kctlOpenHandles");
    kernel.paletteSize = GetProcAddress(kernel.dll, "kctlPaletteSize");
    kernel.freePalette = GetProcAddress(kernel.dll, "kctlFreePalette");
    kernel.livePalettes = GetProcAddress(kernel.dll, "kctlLivePalettes");
    kernel.calls = GetProcAddress(kernel.dll, "kctlCalls");
    kernel.plainReads = GetProcAddress(kernel.dll, "kctlPlainReads");
    return check(kernel.open && kernel.close && kernel.paletteEntries && kernel.liveBlocks && kernel.openHandles &&
                     kernel.paletteSize && kernel.freePalette && kernel.livePalettes && kernel.calls && kernel.plainReads,
                 "a kernel function the host needs is missing");
}

void checkDllMain() {
    currentCase = "DllMain";
    for (std::uint32_t reason = 0; reason <= 3; ++reason) {
        check(call(filter.dllMain, {address(filter.dll), reason, 0}, "DllMain", true) == 1,
              "DllMain did not answer 1 for reason " + std::to_string(reason));
    }
}

// ---- file helpers -----------------------------------------------------------

struct Folders {
    std::string fixtures, sources, expected, work, actual;
};
// The main thread's folders; each of the many threads has its own.
Folders mainFolders;
thread_local const Folders* folders = &mainFolders;

std::string fixture(const std::string& name) { return folders->fixtures + "/" + name; }

void placeInitial(const Case& c, const std::string& target) {
    DeleteFileA(target.c_str());
    if (c.text("initial") != "-") {
        check(CopyFileA(fixture(c.text("initial")).c_str(), target.c_str(), FALSE) != 0, "cannot copy the initial file");
    }
}

std::int32_t bytesPerLine(std::int64_t width, std::int64_t bitsPerPixel) {
    return static_cast<std::int32_t>((width * bitsPerPixel + 31) / 32 * 4);
}

// ---- fltInfo ----------------------------------------------------------------

constexpr std::uint8_t kUntouched = 0x5A;
constexpr std::uint32_t kUntouchedWord = 0x5A5A5A5A;
constexpr std::uint8_t kUnused = 0xEE;  // request bytes the module does not read

struct InfoSeen {
    std::int32_t result = 0;
    std::int32_t width = 0, height = 0, bitsPerPixel = 0, pageCount = 0;
};

// Sends one information query on a file the host opened; notes what it filled.
InfoSeen infoQuery(const std::string& path, std::uint32_t page, Observation* seen) {
    InfoSeen out;
    const std::int32_t file = call(kernel.open, {address(path.c_str()), 0x8000, 0x0100}, "krnOpen");
    if (file < 0) {
        out.result = -10000;
        if (seen != nullptr) fail("cannot open " + path);
        return out;
    }
    Record info(0x4C + 0x10, kUntouched);
    Record request(0x24 + 0x08, kUnused);
    request.put(0x04, static_cast<std::uint32_t>(file));
    request.put(0x08, info.at());
    request.put(0x20, page);
    const Bytes requestBefore = request.bytes;
    const Bytes infoBefore = info.bytes;
    out.result = call(filter.info, {request.at()}, "fltInfo");
    check(call(kernel.close, {static_cast<std::uint32_t>(file)}, "krnClose") == 0,
          "the handle given to fltInfo was not open any more");
    checkOnlyChanged(request, requestBefore, {}, "InfoRequest");
    if (seen != nullptr) seen->note("result", out.result);
    if (out.result != 1) {
        checkOnlyChanged(info, infoBefore, {}, "FileInfo after a failed query");
        return out;
    }
    checkOnlyChanged(info, infoBefore, {{0x00, 0x04}, {0x14, 0x20}, {0x24, 0x4C}}, "FileInfo");
    const char* name = reinterpret_cast<const char*>(info.data() + 0x28);
    const std::size_t nameLength = strnlen(name, 20);
    check(nameLength < 20, "compression name not terminated within its 20 bytes");
    out.width = info.gets(0x14);
    out.height = info.gets(0x18);
    out.bitsPerPixel = info.gets(0x1C);
    out.pageCount = info.gets(0x48);
    if (seen != nullptr) {
        seen->note("formatId", info.gets(0x00));
        seen->note("width", out.width);
        seen->note("height", out.height);
        seen->note("bitsPerPixel", out.bitsPerPixel);
        seen->note("imageSize", info.get(0x24));
        seen->noteBytes("compressionName", info.data() + 0x28, nameLength);
        seen->note("orientation", info.gets(0x3C));
        seen->note("colorOrder", info.gets(0x40));
        seen->note("pageNumber", info.get(0x44));
        seen->note("pageCount", out.pageCount);
    }
    return out;
}

// The pages of a file as "width x height x bits", comma-separated; "-" when
// it cannot be read.
std::string pageGeometry(const std::string& path) {
    const InfoSeen first = infoQuery(path, 1, nullptr);
    if (first.result != 1) return "-";
    std::string out;
    for (std::int32_t page = 1; page <= first.pageCount; ++page) {
        const InfoSeen one = infoQuery(path, static_cast<std::uint32_t>(page), nullptr);
        if (!out.empty()) out += ",";
        out += std::to_string(one.width) + "x" + std::to_string(one.height) + "x" + std::to_string(one.bitsPerPixel);
    }
    return out;
}

// ---- fltLoad ----------------------------------------------------------------

constexpr std::uint32_t kFirstValue = 0x13572468;  // request 0x58: first callback argument
constexpr std::uint32_t kLastValue = 0x2468ACE0;   // request 0x0C: last callback argument

struct LoadBand {
    std::int32_t flags, firstRow, rows;
    Bytes data;
};

struct LoadSeen {
    std::int32_t result = 0;
    std::vector<LoadBand> bands;
    std::uint32_t palette = 0;  // handle as found in the bitmap
    Bytes paletteEntries;
    std::int32_t orientation = 0, colorOrder = 0;
};

struct LoadWatch {
    LoadSeen* seen = nullptr;
    std::uint32_t bitmap = 0;
    std::int32_t bytesPerLine = 0;
    std::int32_t width = 0, bitsPerPixel = 0;
    std::int32_t stop = -1;
    FrameWatch frames;
    bool argumentsOk = true;
};
thread_local LoadWatch* loadWatch = nullptr;

std::int32_t HOST_CC loadCallback(std::uint32_t first, std::uint32_t bitmap, std::uint8_t* band, std::int32_t flags,
                                    std::int32_t firstRow, std::int32_t rows, std::uint32_t last) {
    LoadWatch& w = *loadWatch;
    w.frames.see(__builtin_frame_address(0));
    if (firstRow % 64 == 0) checkAlone("the load callback");
    if (first != kFirstValue || last != kLastValue || bitmap != w.bitmap || band == nullptr || rows < 0) {
        w.argumentsOk = false;
        return -999;
    }
    Bytes pixels;
    for (std::int32_t r = 0; r < rows; ++r) {
        const Bytes row = winetest::pixelBits(band + static_cast<std::size_t>(r) * static_cast<std::size_t>(w.bytesPerLine),
                                              static_cast<std::size_t>(w.bytesPerLine), w.width, w.bitsPerPixel);
        pixels.insert(pixels.end(), row.begin(), row.end());
    }
    w.seen->bands.push_back({flags, firstRow, rows, pixels});
    return w.stop >= 0 && static_cast<std::int32_t>(w.seen->bands.size()) > w.stop ? 0 : 1;
}

// Loads a page through a raw request; the palette handed over is read back
// and released.
LoadSeen loadPage(const std::string* path, std::uint32_t page, std::int32_t stop) {
    LoadSeen out;
    InfoSeen info;
    if (path != nullptr) info = infoQuery(*path, page, nullptr);
    const std::int32_t stride = info.result == 1 ? bytesPerLine(info.width, info.bitsPerPixel) : 0;
    Record bitmap(0x34 + 0x0C, kUntouched);
    Record request(0x5C + 0x08, kUnused);
    request.put(0x00, path != nullptr ? address(path->c_str()) : 0);
    request.put(0x04, bitmap.at());
    request.put(0x08, address(reinterpret_cast<void*>(loadCallback)));
    request.put(0x0C, kLastValue);
    request.put(0x24, page);
    request.put(0x58, kFirstValue);
    const Bytes requestBefore = request.bytes;
    const Bytes bitmapBefore = bitmap.bytes;
    LoadWatch watch{&out, bitmap.at(), stride, info.width, info.bitsPerPixel, stop, {}, true};
    loadWatch = &watch;
    out.result = call(filter.load, {request.at()}, "fltLoad");
    loadWatch = nullptr;
    check(watch.argumentsOk, "the load callback got other arguments than the request gave");
    check(!watch.frames.drifted, "the load callback's frame moved between bands (calling convention)");
    checkOnlyChanged(request, requestBefore, {}, "LoadRequest");
    checkOnlyChanged(bitmap, bitmapBefore, {{0x28, 0x34}}, "bitmap");
    out.palette = bitmap.get(0x28);
    out.orientation = bitmap.gets(0x2C);
    out.colorOrder = bitmap.gets(0x30);
    if (out.palette != kUntouchedWord && out.palette != 0) {
        const std::int32_t size = call(kernel.paletteSize, {out.palette}, "kctlPaletteSize");
        out.paletteEntries.assign(static_cast<std::size_t>(size > 0 ? size : 0) * 4, 0);
        if (size > 0) {
            call(kernel.paletteEntries, {out.palette, 0, static_cast<std::uint32_t>(size), address(out.paletteEntries.data())},
                 "krnGetPaletteEntries");
        }
        call(kernel.freePalette, {out.palette}, "kctlFreePalette");
    }
    return out;
}

void noteLoad(const LoadSeen& load, Observation& seen) {
    seen.note("result", load.result);
    seen.note("bands", static_cast<long long>(load.bands.size()));
    for (std::size_t i = 0; i < load.bands.size(); ++i) {
        const LoadBand& b = load.bands[i];
        seen.noteBytes("band " + std::to_string(i) + " flags " + std::to_string(b.flags) + " first " +
                           std::to_string(b.firstRow) + " rows " + std::to_string(b.rows),
                       b.data.data(), b.data.size());
    }
    seen.note("bitmap.orientation", load.orientation);
    seen.note("bitmap.colorOrder", load.colorOrder);
    if (load.palette == kUntouchedWord) {
        seen.note("palette", "untouched");
    } else if (load.palette == 0) {
        seen.note("palette", "none");
    } else {
        seen.noteBytes("palette", load.paletteEntries.data(), load.paletteEntries.size());
    }
}

// ---- fltSave ----------------------------------------------------------------

constexpr std::uint32_t kValue14 = 0x1414, kValue18 = 0x1818, kState = 0x600D;

struct SaveWatch {
    Observation* seen = nullptr;
    const Bytes* source = nullptr;
    std::uint32_t bitmap = 0, flagsWord = 0;
    std::int32_t stride = 0, height = 0;
    Bytes rows;
    Record table{8 + 256 * 4, kUnused};
    std::uint32_t* statePointer = nullptr;
    std::uint32_t* rowPointer = nullptr;
    std::uint32_t* tablePointer = nullptr;
    std::int32_t begins = 0, converts = 0, ends = 0;
    FrameWatch frames;
    std::vector<std::string> faults;
};
thread_local SaveWatch* saveWatch = nullptr;

std::int32_t bitmapOrientation(std::uint32_t bitmap) {
    std::int32_t value;
    std::memcpy(&value, reinterpret_cast<const void*>(static_cast<std::uintptr_t>(bitmap) + 0x2C), 4);
    return value;
}

std::int32_t HOST_CC beginConversion(std::uint32_t bitmap, std::uint32_t* state, std::int32_t bitsPerPixel,
                                       std::uint32_t* flags, std::uint32_t* rowBuffer, std::int32_t rowsPerBand,
                                       std::uint32_t value14, std::uint32_t value18, std::uint32_t* colorTable) {
    SaveWatch& w = *saveWatch;
    ++w.begins;
    if (bitmap != w.bitmap) w.faults.push_back("beginConversion: another bitmap");
    if (address(flags) != w.flagsWord) w.faults.push_back("beginConversion: flags address is not the request's 0x010");
    if (value14 != kValue14 || value18 != kValue18) w.faults.push_back("beginConversion: values 0x014/0x018 changed");
    if (state == nullptr || rowBuffer == nullptr || colorTable == nullptr) {
        w.faults.push_back("beginConversion: a null conversion-word address");
        return -998;
    }
    w.seen->note("begin bpp " + std::to_string(bitsPerPixel) + " rowsPerBand " + std::to_string(rowsPerBand) +
                     " orientation " + std::to_string(bitmapOrientation(bitmap)) + " flags",
                 static_cast<long long>(*flags));
    w.rows.assign(static_cast<std::size_t>(w.stride) * static_cast<std::size_t>(rowsPerBand > 0 ? rowsPerBand : 1), 0);
    std::memcpy(w.table.data() + 8, w.source->data(), std::min<std::size_t>(w.source->size(), 1024));
    w.statePointer = state;
    w.rowPointer = rowBuffer;
    w.tablePointer = colorTable;
    *state = kState;
    *rowBuffer = address(w.rows.data());
    *colorTable = w.table.at();
    return 1;
}

std::int32_t HOST_CC convertRows(std::uint32_t bitmap, std::uint32_t state, std::uint8_t* rowBuffer,
                                   std::int32_t firstRow, std::int32_t rowsPerBand, std::uint32_t flags,
                                   std::uint32_t value14, std::uint32_t value18, std::uint32_t colorTable) {
    SaveWatch& w = *saveWatch;
    w.frames.see(__builtin_frame_address(0));
    if (firstRow % 64 == 0) checkAlone("convertRows");
    ++w.converts;
    if (bitmap != w.bitmap) w.faults.push_back("convertRows: another bitmap");
    if (state != kState) w.faults.push_back("convertRows: not the conversion state begin made");
    if (address(rowBuffer) != address(w.rows.data())) w.faults.push_back("convertRows: not the row buffer begin gave");
    if (colorTable != w.table.at()) w.faults.push_back("convertRows: not the colour table begin gave");
    if (value14 != kValue14 || value18 != kValue18) w.faults.push_back("convertRows: values 0x014/0x018 changed");
    w.seen->note("convert first " + std::to_string(firstRow) + " rows " + std::to_string(rowsPerBand) +
                     " orientation " + std::to_string(bitmapOrientation(bitmap)) + " flags",
                 static_cast<long long>(flags));
    for (std::int32_t r = 0; r < rowsPerBand && firstRow + r < w.height; ++r) {
        const std::size_t from = 1024 + static_cast<std::size_t>(firstRow + r) * static_cast<std::size_t>(w.stride);
        if (from + static_cast<std::size_t>(w.stride) <= w.source->size() &&
            static_cast<std::size_t>(r + 1) * static_cast<std::size_t>(w.stride) <= w.rows.size()) {
            std::memcpy(rowBuffer + static_cast<std::size_t>(r) * static_cast<std::size_t>(w.stride),
                        w.source->data() + from, static_cast<std::size_t>(w.stride));
        }
    }
    return 1;
}

std::int32_t HOST_CC endConversion(std::uint32_t bitmap, std::uint32_t* state, std::uint32_t* flags,
                                     std::uint32_t* rowBuffer, std::uint32_t* colorTable) {
    SaveWatch& w = *saveWatch;
    ++w.ends;
    if (bitmap != w.bitmap) w.faults.push_back("endConversion: another bitmap");
    if (address(flags) != w.flagsWord) w.faults.push_back("endConversion: flags address is not the request's 0x010");
    if (w.begins > 0 && (state != w.statePointer || rowBuffer != w.rowPointer || colorTable != w.tablePointer)) {
        w.faults.push_back("endConversion: other conversion-word addresses than begin had");
    }
    return 1;
}

// The significant bits of a row of `width` pixels of `bits` bits.
bool sameRowBits(const std::uint8_t* a, const std::uint8_t* b, std::int64_t width, std::int64_t bits) {
    const std::int64_t total = width * bits;
    for (std::int64_t i = 0; i < total; ++i) {
        const int bitA = (a[i >> 3] >> (7 - (i & 7))) & 1;
        const int bitB = (b[i >> 3] >> (7 - (i & 7))) & 1;
        if (bitA != bitB) return false;
    }
    return true;
}

// A page saved from the source must load back as the source's rows, and at
// up to 8 bits with the source's colours.
void checkRoundTrip(const std::string& path, std::uint32_t page, const Bytes& source, std::int32_t width,
                    std::int32_t height, std::int32_t depth) {
    const LoadSeen back = loadPage(&path, page, -1);
    if (!check(back.result == 1, "the saved page does not load: " + std::to_string(back.result))) return;
    if (!check(back.bands.size() == static_cast<std::size_t>(height), "the saved page loads with another height")) return;
    const std::int32_t stride = bytesPerLine(width, depth);
    for (std::int32_t y = 0; y < height; ++y) {
        const std::size_t from = 1024 + static_cast<std::size_t>(y) * static_cast<std::size_t>(stride);
        if (!check(back.bands[static_cast<std::size_t>(y)].data.size() == static_cast<std::size_t>(stride) &&
                       from + static_cast<std::size_t>(stride) <= source.size() &&
                       sameRowBits(back.bands[static_cast<std::size_t>(y)].data.data(), source.data() + from, width, depth),
                   "row " + std::to_string(y) + " loads back different from what was saved")) {
            return;
        }
    }
    if (depth == 24) {
        check(back.palette == 0 && back.colorOrder == 1, "a 24-bit page loads with a palette or not as BGR");
        return;
    }
    const std::size_t colours = std::size_t{1} << depth;
    bool same = back.paletteEntries.size() == colours * 4;
    for (std::size_t i = 0; same && i < colours; ++i) {
        same = std::memcmp(&back.paletteEntries[4 * i], &source[4 * i], 3) == 0;
    }
    check(same, "the saved page loads with other colours than the colour table had");
}

void runSave(const Case& c, Observation& seen) {
    const bool named = c.text("target") != "-";
    const std::string target = folders->work + "/" + c.text("target");
    if (named) placeInitial(c, target);
    const auto width = static_cast<std::int32_t>(c.number("width"));
    const auto height = static_cast<std::int32_t>(c.number("height"));
    const auto depth = static_cast<std::int32_t>(c.number("depth"));
    const auto orientation = static_cast<std::int32_t>(c.number("orientation"));
    const Bytes source = winetest::readBytes(folders->sources + "/" + c.text("source"));

    Record bitmap(0x34 + 0x0C, 0);
    bitmap.put(0x08, static_cast<std::uint32_t>(width));
    bitmap.put(0x0C, static_cast<std::uint32_t>(height));
    bitmap.put(0x10, static_cast<std::uint32_t>(c.number("bitmapBpp")));
    bitmap.put(0x2C, static_cast<std::uint32_t>(orientation));
    Record request(0x59B + 0x05, kUnused);
    request.put(0x000, named ? address(target.c_str()) : 0);
    request.put(0x004, bitmap.at());
    request.put(0x008, static_cast<std::uint32_t>(depth));
    request.put(0x00C, static_cast<std::uint32_t>(c.number("format")));
    request.put(0x010, static_cast<std::uint32_t>(c.number("flags")));
    request.put(0x014, kValue14);
    request.put(0x018, kValue18);
    request.put(0x038, static_cast<std::uint32_t>(c.number("placement")));
    request.put(0x040, static_cast<std::uint32_t>(c.number("placePage")));
    request.put(0x58F, address(reinterpret_cast<void*>(beginConversion)));
    request.put(0x593, address(reinterpret_cast<void*>(endConversion)));
    request.put(0x597, address(reinterpret_cast<void*>(convertRows)));
    const Bytes requestBefore = request.bytes;

    SaveWatch watch;
    watch.seen = &seen;
    watch.source = &source;
    watch.bitmap = bitmap.at();
    watch.flagsWord = request.at() + 0x010;
    watch.stride = bytesPerLine(width, depth);
    watch.height = height;
    saveWatch = &watch;
    const std::int32_t result = call(filter.save, {request.at()}, "fltSave");
    saveWatch = nullptr;
    for (const std::string& fault : watch.faults) fail(fault);
    check(!watch.frames.drifted, "convertRows' frame moved between rows (calling convention)");
    check(watch.ends == (watch.begins > 0 ? 1 : 0), "endConversion not called exactly once after beginConversion");
    checkOnlyChanged(request, requestBefore, {{0x010, 0x014}}, "SaveRequest");
    const std::uint32_t flagsAfter = request.get(0x010);
    check((flagsAfter & static_cast<std::uint32_t>(c.number("flags"))) == static_cast<std::uint32_t>(c.number("flags")),
          "bits of the flags word were cleared");
    seen.note("result", result);
    seen.note("flags", static_cast<long long>(flagsAfter));
    seen.note("calls", std::to_string(watch.begins) + " " + std::to_string(watch.converts) + " " + std::to_string(watch.ends));
    seen.note("bitmap.orientation", bitmap.gets(0x2C));
    if (named) winetest::noteFile(seen, target);
    check(bitmap.gets(0x2C) == orientation, "the bitmap did not get its orientation back");

    const bool reached = result == c.number("intent");
    if (!reached || result != 1) {
        // A refused save leaves the file as it was.
        if (reached && named) {
            bool found = false;
            const Bytes now = winetest::readBytes(target, &found);
            if (c.text("initial") == "-") {
                check(!found, "a refused save left a file behind");
            } else {
                check(found && now == winetest::readBytes(fixture(c.text("initial"))), "a refused save changed the file");
            }
        }
        return;
    }
    if (depth == 24) check((flagsAfter & 0x1000) != 0, "a 24-bit save did not set 0x1000 in the flags word");
    check(pageGeometry(target) == c.text("pagesAfter"),
          "pages afterwards " + pageGeometry(target) + ", wanted " + c.text("pagesAfter"));
    if (c.number("newPage") > 0) {
        checkRoundTrip(target, static_cast<std::uint32_t>(c.number("newPage")), source, width, height, depth);
    }
}

// ---- fltDeletePage ----------------------------------------------------------

void runDelete(const Case& c, Observation& seen) {
    const std::string target = folders->work + "/" + c.text("target");
    placeInitial(c, target);
    Record request(0x08 + 0x08, kUnused);
    request.put(0x00, address(target.c_str()));
    request.put(0x04, static_cast<std::uint32_t>(c.number("page")));
    const Bytes requestBefore = request.bytes;
    const std::int32_t result = call(filter.deletePage, {request.at()}, "fltDeletePage");
    checkOnlyChanged(request, requestBefore, {}, "DeletePageRequest");
    seen.note("result", result);
    winetest::noteFile(seen, target);
    if (result != c.number("intent")) return;
    check(pageGeometry(target) == c.text("pagesAfter"),
          "pages afterwards " + pageGeometry(target) + ", wanted " + c.text("pagesAfter"));
    if (result != 1 && c.text("initial") != "-") {
        check(winetest::readBytes(target) == winetest::readBytes(fixture(c.text("initial"))),
              "a refused deletion changed the file");
    }
}

// ---- one case ---------------------------------------------------------------

struct Tally {
    int cases = 0;
    int unimplemented = 0;
    int kinds[4] = {};
};

std::string resultLine(const std::vector<std::string>& lines) {
    for (const std::string& line : lines) {
        if (line.rfind("result ", 0) == 0) return line.substr(7);
    }
    return "?";
}

// Runs one case and notes what the host saw; false for an unknown kind.
bool observe(const Case& c, Observation& seen, Tally& tally) {
    if (c.kind == "info") {
        tally.kinds[0]++;
        infoQuery(fixture(c.text("file")), static_cast<std::uint32_t>(c.number("page")), &seen);
    } else if (c.kind == "load") {
        tally.kinds[1]++;
        const std::string path = fixture(c.text("file"));
        const LoadSeen load = loadPage(c.text("file") == "-" ? nullptr : &path, static_cast<std::uint32_t>(c.number("page")),
                                       static_cast<std::int32_t>(c.number("stop")));
        noteLoad(load, seen);
    } else if (c.kind == "save") {
        tally.kinds[2]++;
        runSave(c, seen);
    } else if (c.kind == "delete") {
        tally.kinds[3]++;
        runDelete(c, seen);
    } else {
        fail("unknown kind " + c.kind);
        return false;
    }
    ++tally.cases;
    return true;
}

// Fails at the first line where `got` differs from `want`.
void compareLines(const std::vector<std::string>& want, const std::vector<std::string>& got, const char* wantName,
                  const char* gotName) {
    const std::size_t lines = std::max(want.size(), got.size());
    for (std::size_t i = 0; i < lines; ++i) {
        const std::string a = i < want.size() ? want[i] : "(nothing)";
        const std::string b = i < got.size() ? got[i] : "(nothing)";
        if (a != b) {
            std::size_t at = 0;
            while (at < a.size() && at < b.size() && a[at] == b[at]) ++at;
            const std::size_t from = at > 40 ? at - 40 : 0;
            fail(std::string("differs from the ") + wantName + " at line " + std::to_string(i + 1) + ", character " +
                 std::to_string(at) + "\n  " + wantName + ": " + shortened(a.substr(from)) + "\n  " + gotName +
                 ": " + shortened(b.substr(from)));
            return;
        }
    }
}

constexpr int kServices = 5;  // the stand-in kernel's counted services (kctlCalls)
using CallCounts = std::array<std::int32_t, kServices>;

CallCounts kernelCalls() {
    CallCounts out{};
    for (int service = 0; service < kServices; ++service) {
        out[static_cast<std::size_t>(service)] = call(kernel.calls, {static_cast<std::uint32_t>(service)}, "kctlCalls");
    }
    return out;
}

// What one case gave in the single-threaded run: the lines the host noted
// and the kernel calls it took, module's and host's.
struct CaseRun {
    std::vector<std::string> lines;
    CallCounts calls{};
};

CaseRun runCase(const Case& c, Tally& tally) {
    currentCase = c.name.c_str();
    CaseRun run;
    bool found = false;
    const std::vector<std::string> expected = winetest::readLines(folders->expected + "/" + c.name + ".txt", &found);
    if (!check(found, "no native result")) return run;
    const std::int32_t blocks = call(kernel.liveBlocks, {}, "kctlLiveBlocks");
    const std::int32_t handles = call(kernel.openHandles, {}, "kctlOpenHandles");
    const CallCounts before = kernelCalls();

    Observation seen;
    if (!observe(c, seen, tally)) return run;
    const CallCounts after = kernelCalls();
    for (std::size_t i = 0; i < run.calls.size(); ++i) run.calls[i] = after[i] - before[i];
    check(call(kernel.liveBlocks, {}, "kctlLiveBlocks") == blocks, "kernel memory blocks left behind");
    check(call(kernel.openHandles, {}, "kctlOpenHandles") == handles, "kernel file handles left open");
    winetest::writeLines(folders->actual + "/" + c.name + ".txt", seen.lines);
    run.lines = seen.lines;

    // Same as the native build, line by line.
    compareLines(expected, seen.lines, "native build", "dll");

    // And what the case is meant to give. A save or deletion answered with
    // FLT_ERR_UNSUPPORTED (-16) exactly as the native build answers it is an
    // entry point not built yet: counted and reported, nothing else accepted.
    const std::string result = resultLine(seen.lines);
    const std::string intent = std::to_string(c.number("intent"));
    if (result == intent) return run;
    if ((c.kind == "save" || c.kind == "delete") && result == "-16" && resultLine(expected) == "-16") {
        ++tally.unimplemented;
        std::printf("note %s: -16 (not implemented in this build, as natively); meant to give %s\n", c.name.c_str(),
                    intent.c_str());
        return run;
    }
    fail("result " + result + ", meant to give " + intent);
    return run;
}

// ---- many threads at once ---------------------------------------------------

constexpr int kThreads = 8;

struct ThreadWork {
    int index = 0;
    Folders folders;  // fixtures copied for this thread, its own work folder
    const std::vector<Case>* cases = nullptr;
    const std::vector<CaseRun>* single = nullptr;
    HANDLE start = nullptr;
    int casesRun = 0;
};

// Threads inside a case now, and the most there were at once: proof that
// the calls did overlap.
std::atomic<int> threadsInside{0};
std::atomic<int> mostInside{0};

// Copies every file of folder `from` into folder `to`.
bool copyFiles(const std::string& from, const std::string& to) {
    WIN32_FIND_DATAA found;
    const HANDLE search = FindFirstFileA((from + "/*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return false;
    bool ok = true;
    do {
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) continue;
        const std::string name = found.cFileName;
        ok = CopyFileA((from + "/" + name).c_str(), (to + "/" + name).c_str(), FALSE) != 0 && ok;
    } while (FindNextFileA(search, &found));
    FindClose(search);
    return ok;
}

DWORD WINAPI runThread(void* argument) {
    ThreadWork& work = *static_cast<ThreadWork*>(argument);
    currentThread = work.index;
    folders = &work.folders;
    WaitForSingleObject(work.start, INFINITE);
    // Each thread starts at another place in the list, so that different
    // calls overlap.
    const std::size_t count = work.cases->size();
    const std::size_t first = static_cast<std::size_t>(work.index) * count / kThreads;
    for (std::size_t k = 0; k < count; ++k) {
        const std::size_t i = (first + k) % count;
        const Case& c = (*work.cases)[i];
        currentCase = c.name.c_str();
        Observation seen;
        Tally tally;
        const int inside = ++threadsInside;
        for (int most = mostInside.load(); inside > most && !mostInside.compare_exchange_weak(most, inside);) {
        }
        const bool known = observe(c, seen, tally);
        --threadsInside;
        if (!known) continue;
        ++work.casesRun;
        compareLines((*work.single)[i].lines, seen.lines, "single-threaded run", "this thread");
    }
    currentCase = "done";
    return 0;
}

// Every case from kThreads threads at once, released together, each thread
// on its own copies of the fixtures and its own files to save and edit:
// each must see, line by line, what the single-threaded run saw (codes,
// rows delivered, palettes, the bytes of every file saved or edited).
// Afterwards the kernel holds what it held before and has counted, service
// by service, kThreads times the calls of the single run.
void runThreads(const std::vector<Case>& cases, const std::vector<CaseRun>& single, const std::string& work, bool plain) {
    currentCase = plain ? "threads, kernel with plain reads" : "threads, kernel with its read buffer";
    call(kernel.plainReads, {plain ? 1u : 0u}, "kctlPlainReads");
    std::vector<ThreadWork> works(kThreads);
    const HANDLE start = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    for (int t = 0; t < kThreads; ++t) {
        ThreadWork& w = works[static_cast<std::size_t>(t)];
        const std::string root = work + "/thread" + std::to_string(t) + (plain ? "-plain" : "-buffered");
        w.index = t;
        w.folders = {root + "/fixtures", mainFolders.sources, mainFolders.expected, root + "/files", root + "/actual"};
        for (const std::string& dir : {root, w.folders.fixtures, w.folders.work}) CreateDirectoryA(dir.c_str(), nullptr);
        check(copyFiles(mainFolders.fixtures, w.folders.fixtures), "cannot copy the fixtures for thread " + std::to_string(t));
        w.cases = &cases;
        w.single = &single;
        w.start = start;
    }
    const std::int32_t blocks = call(kernel.liveBlocks, {}, "kctlLiveBlocks");
    const std::int32_t handles = call(kernel.openHandles, {}, "kctlOpenHandles");
    const std::int32_t palettes = call(kernel.livePalettes, {}, "kctlLivePalettes");
    const CallCounts before = kernelCalls();

    mostInside = 0;
    std::vector<HANDLE> threads;
    for (ThreadWork& w : works) {
        const HANDLE thread = CreateThread(nullptr, 0, runThread, &w, 0, nullptr);
        if (check(thread != nullptr, "a thread did not start")) threads.push_back(thread);
    }
    SetEvent(start);
    for (const HANDLE thread : threads) {
        WaitForSingleObject(thread, INFINITE);
        CloseHandle(thread);
    }
    CloseHandle(start);
    call(kernel.plainReads, {0}, "kctlPlainReads");

    for (const ThreadWork& w : works) {
        check(w.casesRun == static_cast<int>(cases.size()),
              "thread " + std::to_string(w.index) + " ran " + std::to_string(w.casesRun) + " cases");
    }
    check(call(kernel.liveBlocks, {}, "kctlLiveBlocks") == blocks, "kernel memory blocks left behind");
    check(call(kernel.openHandles, {}, "kctlOpenHandles") == handles, "kernel file handles left open");
    check(call(kernel.livePalettes, {}, "kctlLivePalettes") == palettes, "kernel palettes left behind");
    const CallCounts after = kernelCalls();
    static const char* const names[kServices] = {"krnAlloc", "krnRead", "krnSeek", "krnWrite", "krnOpen"};
    for (std::size_t service = 0; service < after.size(); ++service) {
        std::int64_t wanted = 0;
        for (const CaseRun& run : single) wanted += run.calls[service];
        wanted *= kThreads;
        const std::int64_t made = after[service] - before[service];
        check(made == wanted, std::string(names[service]) + " calls counted under threads: " + std::to_string(made) +
                                  ", " + std::to_string(kThreads) + " times the single run's: " + std::to_string(wanted));
    }
    check(mostInside.load() >= 2, "the threads never ran a case at the same time");
    std::printf("%d threads (%s), %zu cases each, up to %d in a case at once: %s\n", kThreads,
                plain ? "kernel with plain reads" : "kernel with its read buffer", cases.size(), mostInside.load(),
                failures == 0 ? "every result as in the single run" : "FAILED");
}

// ---- timing mode ------------------------------------------------------------

// The host's image of a timed load: the rows as delivered, and the colours
// of its palette (blue, green, red, 0).
struct TimedImage {
    std::int32_t stride = 0, height = 0;
    Bytes rows;
    Bytes colors;
};
TimedImage* timedImage = nullptr;

std::int32_t HOST_CC keepTimedBand(std::uint32_t, std::uint32_t, std::uint8_t* band, std::int32_t, std::int32_t firstRow,
                                   std::int32_t rows, std::uint32_t) {
    TimedImage& image = *timedImage;
    const auto line = static_cast<std::size_t>(image.stride);
    if (firstRow < 0 || rows < 0 || firstRow + rows > image.height) return -997;
    std::memcpy(image.rows.data() + static_cast<std::size_t>(firstRow) * line, band, static_cast<std::size_t>(rows) * line);
    return 1;
}

double nowMs() {
    static LARGE_INTEGER frequency{};
    if (frequency.QuadPart == 0) QueryPerformanceFrequency(&frequency);
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return static_cast<double>(now.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart);
}

// One fltLoad into `image`, sized for the page; its time in ms, or -1 when
// it fails.
double timedLoad(const std::string& path, TimedImage& image) {
    Record bitmap(0x34 + 0x0C, 0);
    Record request(0x5C + 0x08, 0);
    request.put(0x00, address(path.c_str()));
    request.put(0x04, bitmap.at());
    request.put(0x08, address(reinterpret_cast<void*>(keepTimedBand)));
    request.put(0x24, 1);
    timedImage = &image;
    const double start = nowMs();
    const std::int32_t result = call(filter.load, {request.at()}, "fltLoad");
    const double ms = nowMs() - start;
    timedImage = nullptr;
    const std::uint32_t palette = bitmap.get(0x28);
    if (palette != 0) {
        image.colors.assign(256 * 4, 0);
        call(kernel.paletteEntries, {palette, 0, 256, address(image.colors.data())}, "krnGetPaletteEntries");
        call(kernel.freePalette, {palette}, "kctlFreePalette");
    }
    return result == 1 ? ms : -1;
}

struct TimedSaveHost {
    const TimedImage* source = nullptr;
    Bytes rows;
    Record table{8 + 256 * 4, 0};
};
TimedSaveHost* timedSaveHost = nullptr;

std::int32_t HOST_CC beginTimedSave(std::uint32_t, std::uint32_t* state, std::int32_t, std::uint32_t*,
                                    std::uint32_t* rowBuffer, std::int32_t rowsPerBand, std::uint32_t, std::uint32_t,
                                    std::uint32_t* colorTable) {
    TimedSaveHost& h = *timedSaveHost;
    h.rows.assign(static_cast<std::size_t>(h.source->stride) * static_cast<std::size_t>(rowsPerBand > 0 ? rowsPerBand : 1), 0);
    std::memcpy(h.table.data() + 8, h.source->colors.data(), std::min<std::size_t>(h.source->colors.size(), 1024));
    *state = 1;
    *rowBuffer = address(h.rows.data());
    *colorTable = h.table.at();
    return 1;
}

std::int32_t HOST_CC convertTimedRows(std::uint32_t, std::uint32_t, std::uint8_t* rowBuffer, std::int32_t firstRow,
                                      std::int32_t rowsPerBand, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) {
    const TimedImage& image = *timedSaveHost->source;
    const auto line = static_cast<std::size_t>(image.stride);
    const std::int32_t rows = std::min(rowsPerBand, image.height - firstRow);
    if (firstRow < 0 || rows < 0) return -996;
    std::memcpy(rowBuffer, image.rows.data() + static_cast<std::size_t>(firstRow) * line, static_cast<std::size_t>(rows) * line);
    return 1;
}

std::int32_t HOST_CC endTimedSave(std::uint32_t, std::uint32_t*, std::uint32_t*, std::uint32_t*, std::uint32_t*) {
    return 1;
}

// One fltSave of `image` at `depth` as a new single-image file; its time in
// ms, or -1 when it fails.
double timedSave(const std::string& path, const TimedImage& image, std::int32_t width, std::int32_t depth) {
    Record bitmap(0x34 + 0x0C, 0);
    bitmap.put(0x08, static_cast<std::uint32_t>(width));
    bitmap.put(0x0C, static_cast<std::uint32_t>(image.height));
    bitmap.put(0x10, static_cast<std::uint32_t>(depth));
    Record request(0x59B + 0x05, 0);
    request.put(0x000, address(path.c_str()));
    request.put(0x004, bitmap.at());
    request.put(0x008, static_cast<std::uint32_t>(depth));
    request.put(0x00C, 111);
    request.put(0x58F, address(reinterpret_cast<void*>(beginTimedSave)));
    request.put(0x593, address(reinterpret_cast<void*>(endTimedSave)));
    request.put(0x597, address(reinterpret_cast<void*>(convertTimedRows)));
    TimedSaveHost host;
    host.source = &image;
    timedSaveHost = &host;
    const double start = nowMs();
    const std::int32_t result = call(filter.save, {request.at()}, "fltSave");
    const double ms = nowMs() - start;
    timedSaveHost = nullptr;
    return result == 1 ? ms : -1;
}

// Times every load and save of hosttiming's lists `runs` times, round by
// round, through the kernel with plain reads (or its read buffer, to tell
// the platform's cost per read apart); checks that each saved file loads
// back as the image it was saved from.
int timeAll(const std::string& folder, int runs, bool plain) {
    currentCase = "timing";
    const FARPROC plainReads = GetProcAddress(kernel.dll, "kctlPlainReads");
    if (!check(plainReads != nullptr, "the kernel has no kctlPlainReads")) return 1;
    call(plainReads, {plain ? 1u : 0u}, "kctlPlainReads");
    const hosttiming::Times times = hosttiming::timeAll<TimedImage>(
        folder, runs, timedLoad,
        [](const std::string& path, const TimedImage& image, std::int32_t depth) {
            return timedSave(path, image, hosttiming::kSide, depth);
        },
        [](const std::string& what) { fail(what); });
    call(plainReads, {0}, "kctlPlainReads");
    if (failures != 0) return 1;
    hosttiming::report(std::string("DLL under wine (" HOST_CC_NAME "), kernel with ") +
                           (plain ? "plain reads" : "its read buffer") + ", " + std::to_string(runs) + " runs",
                       times);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Unbuffered, so that what was found before a crash is not lost.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    if (argc >= 3 && argc <= 5 && std::string(argv[1]) == "--time") {
        const int runs = argc >= 4 ? std::atoi(argv[3]) : hosttiming::kDefaultRuns;
        const bool plain = argc < 5 || std::string(argv[4]) != "buffered";
        if (runs < 1 || (argc == 5 && plain)) {
            std::fprintf(stderr, "usage: wine_host --time <image folder> [runs] [buffered]\n");
            return 2;
        }
        if (!bindFilter() || !bindKernel()) {
            std::printf("%d failures\n", failures.load());
            return 1;
        }
        return timeAll(argv[2], runs, plain);
    }
    const bool oddWriteAnswers = argc == 4 && std::string(argv[3]) == "--odd-write-answers";
    const bool manyThreads = argc == 4 && std::string(argv[3]) == "--threads";
    if (argc != 3 && !oddWriteAnswers && !manyThreads) {
        std::fprintf(stderr, "usage: wine_host <reference folder> <work folder> [--odd-write-answers | --threads]\n"
                             "       wine_host --time <image folder> [runs] [buffered]\n");
        return 2;
    }
    const std::string reference = argv[1];
    const std::string work = argv[2];
    mainFolders = {reference + "/fixtures", reference + "/sources", reference + "/expected", work + "/files",
                   work + "/actual"};
    CreateDirectoryA(work.c_str(), nullptr);
    CreateDirectoryA(mainFolders.work.c_str(), nullptr);
    CreateDirectoryA(mainFolders.actual.c_str(), nullptr);

    if (!bindFilter() || !bindKernel()) {
        std::printf("%d failures\n", failures.load());
        return 1;
    }
    checkDllMain();
    if (oddWriteAnswers) {
        // A kernel whose krnWrite answers random words (answer kind 3 of the
        // stand-in's control): every case must still see what the native
        // build saw with true answers.
        currentCase = "odd write answers";
        const FARPROC answer = GetProcAddress(kernel.dll, "kctlWriteAnswer");
        if (!check(answer != nullptr, "the kernel has no kctlWriteAnswer")) {
            std::printf("%d failures\n", failures.load());
            return 1;
        }
        call(answer, {3, 0x5EED}, "kctlWriteAnswer");
    }

    bool listed = false;
    const std::vector<std::string> lines = winetest::readLines(reference + "/cases.txt", &listed);
    threadsOfCases = winetest::threadsOfProcess();
    Tally tally;
    long long announced = -1;
    std::vector<Case> list;
    std::vector<CaseRun> runs;
    list.reserve(lines.size());
    runs.reserve(lines.size());
    for (const std::string& line : lines) {
        if (line.rfind("end ", 0) == 0) {
            announced = std::stoll(line.substr(4));
            break;
        }
        list.push_back(winetest::parseCase(line));
        runs.push_back(runCase(list.back(), tally));
    }
    currentCase = "cases";
    check(listed, "no case list");
    check(announced == tally.cases, "the case list is cut short or has unknown cases");
    for (const int n : tally.kinds) check(n > 0, "a kind of case is missing from the list");

    std::printf("%d cases (" HOST_CC_NAME "): %d info, %d load, %d save, %d delete; %d failures\n", tally.cases, tally.kinds[0],
                tally.kinds[1], tally.kinds[2], tally.kinds[3], failures.load());
    if (tally.unimplemented > 0) {
        std::printf("%d save/delete cases gave -16 like the native build: those entry points are not implemented yet\n",
                    tally.unimplemented);
    }
    threadsOfCases = -1;
    if (manyThreads && failures == 0) {
        runThreads(list, runs, work, false);
        runThreads(list, runs, work, true);
        std::printf("%d failures\n", failures.load());
    }
    return failures == 0 ? 0 : 1;
}
