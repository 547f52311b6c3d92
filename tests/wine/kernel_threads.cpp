// The stand-in kernel DLL under many threads at once, under wine: its own
// lock and call counts on Windows are not those of the native build. Threads
// take and give back heap blocks, and read one shared handle in small
// pieces; every count must come out exact, no block may go astray, and each
// piece read must be whole bytes of the file in their order.
//
//   wine_kernel_threads <any> <work folder>   (as run_under_wine.sh runs hosts)
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#ifndef ILBM_KERNEL_DLL_NAME
#error "ILBM_KERNEL_DLL_NAME must name the kernel DLL"
#endif

#if defined(ILBM_HOST_CDECL)
// The convention must be the one the DLL was built with. On 32-bit Windows a mismatch makes caller
// and callee disagree about who clears the stack, so every pointer type below carries HOST_CC.
#define HOST_CC __cdecl
#else
#define HOST_CC __stdcall
#endif

namespace {

using Alloc = void*(HOST_CC*)(std::uint32_t);
using Free = void(HOST_CC*)(void*);
using Open = std::int32_t(HOST_CC*)(const char*, std::int32_t, std::int32_t);
using Close = std::int32_t(HOST_CC*)(std::int32_t);
using Read = std::int32_t(HOST_CC*)(std::int32_t, void*, std::int32_t);
using Reset = void(HOST_CC*)();
using Calls = std::int32_t(HOST_CC*)(std::int32_t);
using Count = std::int32_t(HOST_CC*)();
using Switch = void(HOST_CC*)(std::int32_t);

// Filled once in main before any thread starts and only read afterwards, so the threads share it
// without a lock.
struct Kernel {
    Alloc alloc;
    Free free;
    Open open;
    Close close;
    Read read;
    Reset reset;
    Calls calls;
    Count liveBlocks;
    Switch plainReads;
} kernel;

constexpr int kThreads = 8;
constexpr int kRounds = 20000;
constexpr int kHeld = 16;                 // blocks each thread holds at a time
// 262144 words of 4 bytes, so the file is 1 MiB. kPiece must divide this number: 262144 / 16 gives
// 16384 pieces and no short read at the end.
constexpr std::int32_t kWords = 1 << 18;  // the file: word i holds i
constexpr std::int32_t kPiece = 16;       // words per read

// Changed only through check, which no thread body calls, so a plain int is enough. Threads leave
// their findings in their Reader instead.
int failures = 0;
void check(bool ok, const std::string& what) {
    if (!ok) {
        std::printf("FAILED: %s\n", what.c_str());
        ++failures;
    }
}

DWORD WINAPI takeAndGiveBack(void*) {
    void* held[kHeld] = {};
    // The xorshift steps below turn 0 into 0 forever, so the lowest bit is set to keep the seed
    // nonzero.
    std::uint32_t x = GetCurrentThreadId() | 1;
    for (int round = 0; round < kRounds; ++round) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        // A reference, so the free and the store act on the same slot. A slot not used before
        // still holds null, and that null goes to free as well.
        void*& slot = held[x % kHeld];
        kernel.free(slot);
        // Sizes run from 0 to 199, zero included. One allocation per round makes the expected call
        // count exact.
        slot = kernel.alloc(x % 200);
    }
    for (void* block : held) kernel.free(block);
    return 0;
}

// Each thread writes its own Reader, and the totals are taken after all threads have ended.
struct Reader {
    std::int32_t handle;
    std::vector<std::uint8_t> seen;  // pieces read, by first word / kPiece
    bool whole = true;
};

DWORD WINAPI readPieces(void* argument) {
    Reader& r = *static_cast<Reader*>(argument);
    std::uint32_t piece[kPiece];
    for (;;) {
        const std::int32_t got = kernel.read(r.handle, piece, sizeof piece);
        if (got == 0) break;
        // These tests guard the index into seen. A first word of 32 is piece 2; a first word of 40
        // means the read began inside a piece. A negative answer is caught here too.
        if (got != static_cast<std::int32_t>(sizeof piece) || piece[0] % kPiece != 0 || piece[0] >= kWords) {
            r.whole = false;
            break;
        }
        for (std::int32_t i = 1; i < kPiece; ++i) r.whole = r.whole && piece[i] == piece[0] + static_cast<std::uint32_t>(i);
        ++r.seen[piece[0] / kPiece];
    }
    return 0;
}

// The arguments are passed on as bare pointers, so what they point to must stay in place until
// this returns, after the last wait.
void runThreads(LPTHREAD_START_ROUTINE body, std::vector<void*> arguments) {
    std::vector<HANDLE> threads;
    for (void* argument : arguments) threads.push_back(CreateThread(nullptr, 0, body, argument, 0, nullptr));
    for (HANDLE t : threads) {
        check(t != nullptr, "a thread did not start");
        if (t == nullptr) continue;
        WaitForSingleObject(t, INFINITE);
        CloseHandle(t);
    }
}

void blocksUnderThreads() {
    // Clears the counters first, so calls(0) starts from nothing. The live blocks are compared
    // with a starting value instead of with zero.
    kernel.reset();
    const std::int32_t before = kernel.liveBlocks();
    runThreads(takeAndGiveBack, std::vector<void*>(kThreads, nullptr));
    check(kernel.liveBlocks() == before, "blocks left behind: " + std::to_string(kernel.liveBlocks() - before));
    // Eight threads of 20000 rounds make 160000 calls.
    check(kernel.calls(0) == kThreads * kRounds, "krnAlloc calls counted: " + std::to_string(kernel.calls(0)));
}

// Through a buffered handle and through a plain one.
void oneHandleUnderThreads(const std::string& path, bool plain) {
    kernel.reset();
    // The switch is on only around the open and is put back before any reading starts.
    kernel.plainReads(plain ? 1 : 0);
    const std::int32_t handle = kernel.open(path.c_str(), 0x8000, 0x0100 | 0x0080);
    kernel.plainReads(0);
    check(handle >= 0, "the file does not open");
    if (handle < 0) return;
    std::vector<Reader> readers(kThreads, Reader{handle, std::vector<std::uint8_t>(kWords / kPiece), true});
    std::vector<void*> arguments;
    // Pointers are taken once the vector has its full size; adding a reader later could move them.
    for (Reader& r : readers) arguments.push_back(&r);
    runThreads(readPieces, arguments);
    kernel.close(handle);
    const std::string kind = plain ? "plain handle: " : "buffered handle: ";
    std::int32_t reads = 0;
    for (const Reader& r : readers) check(r.whole, kind + "a piece read was not whole bytes of the file in order");
    for (std::int32_t p = 0; p < kWords / kPiece; ++p) {
        int times = 0;
        for (const Reader& r : readers) times += r.seen[static_cast<std::size_t>(p)];
        reads += times;
        // Each piece must turn up once over all threads: 0 means lost, 2 means handed out twice.
        // The loop stops at the first bad piece, which leaves the sum of reads partial.
        if (times != 1) {
            check(false, kind + "piece " + std::to_string(p) + " read " + std::to_string(times) + " times");
            break;
        }
    }
    // Every thread's last read answers 0.
    check(kernel.calls(1) == reads + kThreads, kind + "krnRead calls counted: " + std::to_string(kernel.calls(1)));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::printf("usage: %s <any> <work folder>\n", argv[0]);
        return 2;
    }
    HMODULE dll = LoadLibraryA(ILBM_KERNEL_DLL_NAME);
    if (dll == nullptr) {
        std::printf("FAILED: %s does not load\n", ILBM_KERNEL_DLL_NAME);
        return 1;
    }
    // GetProcAddress takes an ordinal in place of a name when the pointer value fits in the low 16
    // bits, hence the cast from a number.
    const auto byOrdinal = [dll](int ordinal) {
        return reinterpret_cast<void*>(GetProcAddress(dll, reinterpret_cast<LPCSTR>(static_cast<std::uintptr_t>(ordinal))));
    };
    const auto byName = [dll](const char* name) { return reinterpret_cast<void*>(GetProcAddress(dll, name)); };
    // The values are matched to the fields of Kernel by position, so both orders must change
    // together.
    kernel = {reinterpret_cast<Alloc>(byOrdinal(174)),          reinterpret_cast<Free>(byOrdinal(179)),
              reinterpret_cast<Open>(byOrdinal(189)),           reinterpret_cast<Close>(byOrdinal(188)),
              reinterpret_cast<Read>(byOrdinal(190)),           reinterpret_cast<Reset>(byName("kctlReset")),
              reinterpret_cast<Calls>(byName("kctlCalls")),     reinterpret_cast<Count>(byName("kctlLiveBlocks")),
              reinterpret_cast<Switch>(byName("kctlPlainReads"))};
    if (!kernel.alloc || !kernel.free || !kernel.open || !kernel.close || !kernel.read || !kernel.reset ||
        !kernel.calls || !kernel.liveBlocks || !kernel.plainReads) {
        std::printf("FAILED: a kernel function is missing\n");
        return 1;
    }
    // The result is ignored because an existing folder also makes this call fail; a folder that is
    // really absent shows when the file is opened.
    CreateDirectoryA(argv[2], nullptr);
    const std::string path = std::string(argv[2]) + "\\words.bin";
    std::vector<std::uint32_t> words(kWords);
    for (std::int32_t i = 0; i < kWords; ++i) words[static_cast<std::size_t>(i)] = static_cast<std::uint32_t>(i);
    FILE* out = std::fopen(path.c_str(), "wb");
    // fclose writes out what is still buffered, so its answer counts as well, and the file is
    // complete before the DLL opens it.
    if (out == nullptr || std::fwrite(words.data(), 4, words.size(), out) != words.size() || std::fclose(out) != 0) {
        std::printf("FAILED: the test file cannot be written\n");
        return 1;
    }
    blocksUnderThreads();
    oneHandleUnderThreads(path, false);
    oneHandleUnderThreads(path, true);
    std::printf("%s\n", failures == 0 ? "kernel under threads: all checks passed" : "kernel under threads: FAILED");
    return failures == 0 ? 0 : 1;
}
