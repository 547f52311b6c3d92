#include "tool/files/cleanup_signals.h"

#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <random>

#include "tool/base/quiet_threads.h"

namespace ilbmtool {

namespace {

const int kWriteSignals[] = {SIGPIPE, SIGXFSZ};

// Claimed and armed with lock-free atomics, so that the handler touches
// nothing but these words and unlinkat.
constexpr int kSlots = 512;
struct CleanupSlot {
    std::atomic<int> state{0};  // 0 free, 1 claimed, 2 armed
    int folder = -1;
    bool andItsFolder = false;
    char path[2 * (NAME_MAX + 1)] = {};
};
static_assert(std::atomic<int>::is_always_lock_free);
CleanupSlot slots[kSlots];

std::atomic<int> pausesUnderway{0};
std::atomic<bool> ending{false};
static_assert(std::atomic<bool>::is_always_lock_free);

sigset_t heldDuringPause() {
    sigset_t set = outsideEndSignals();
    for (const int sig : kWriteSignals) sigaddset(&set, sig);
    return set;
}

void removeListed(const CleanupSlot& slot) {
    ::unlinkat(slot.folder, slot.path, 0);
    if (!slot.andItsFolder) return;
    char folder[sizeof slot.path];
    std::memcpy(folder, slot.path, sizeof folder);
    folder[sizeof folder - 1] = '\0';
    char* slash = std::strrchr(folder, '/');
    if (slash == nullptr) return;
    *slash = '\0';
    ::unlinkat(slot.folder, folder, AT_REMOVEDIR);
}

void sayWhyEnding(int sig) {
    if (sig != SIGXFSZ) return;
    static const char line[] =
        "ilbmtool: a file reached the size limit on files (ulimit -f): stopped; the files being made were removed\n";
    [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, line, sizeof line - 1);
}

// Puts the signal's default back and raises it, so that it ends the
// process as it would have without us.
[[noreturn]] void endBySignal(int sig) {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(sig, &action, nullptr);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    ::raise(sig);
    for (;;) ::pause();
}

void removeListedAndEnd(int sig) {
    // Only the first delivery, on whatever thread, cleans up; any other
    // waits for it to end the process.
    if (ending.exchange(true))
        for (;;) ::pause();
    const struct timespec millisecond {0, 1000000};
    for (int waited = 0; pausesUnderway.load() > 0 && waited < 1000; ++waited) ::nanosleep(&millisecond, nullptr);
    for (const CleanupSlot& slot : slots)
        if (slot.state.load() == 2) removeListed(slot);
    sayWhyEnding(sig);
    endBySignal(sig);
}

void install(int sig) {
    struct sigaction old {};
    ::sigaction(sig, nullptr, &old);
    if (old.sa_handler == SIG_IGN) return;
    struct sigaction action {};
    action.sa_handler = removeListedAndEnd;
    // Not reset on entry: a second delivery before the first has run its
    // course (a write past the limit again, or a runtime that defers the
    // handler, as ThreadSanitizer's does) must reach the handler too, not
    // end the process before the files are gone. endBySignal puts the
    // default back itself.
    action.sa_flags = 0;
    action.sa_mask = heldDuringPause();  // a second signal on this thread waits
    ::sigaction(sig, &action, nullptr);
}

}  // namespace

void installCleanup() {
    static std::once_flag once;
    std::call_once(once, [] {
        for (const int sig : kOutsideEndSignals) install(sig);
        for (const int sig : kWriteSignals) install(sig);
    });
}

void CleanupEntry::arm(int folder, const std::string& path, bool andItsFolder) {
    release();
    installCleanup();
    if (path.size() >= sizeof CleanupSlot::path) return;
    for (int i = 0; i < kSlots; ++i) {
        int free = 0;
        if (!slots[i].state.compare_exchange_strong(free, 1)) continue;
        slots[i].folder = folder;
        slots[i].andItsFolder = andItsFolder;
        std::snprintf(slots[i].path, sizeof slots[i].path, "%s", path.c_str());
        slots[i].state.store(2);
        slot_ = i;
        return;
    }
}

void CleanupEntry::release() {
    if (slot_ >= 0) slots[slot_].state.store(0);
    slot_ = -1;
}

CleanupPause::CleanupPause() {
    const sigset_t held = heldDuringPause();
    ::pthread_sigmask(SIG_BLOCK, &held, &before_);
    ++pausesUnderway;
    if (!ending.load()) return;
    --pausesUnderway;
    for (;;) ::pause();  // the process is ending: nothing more is made
}

CleanupPause::~CleanupPause() {
    --pausesUnderway;
    ::pthread_sigmask(SIG_SETMASK, &before_, nullptr);
}

std::string temporaryNameFor(const std::string& base) {
    std::string kept = base;
    constexpr std::size_t kKeep = 200;
    if (kept.size() > kKeep) {
        std::size_t cut = kKeep;
        while (cut > 0 && (static_cast<unsigned char>(kept[cut]) & 0xC0) == 0x80) --cut;
        kept.resize(cut);
    }
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::minstd_rand random{std::random_device{}()};
    std::string name = "." + kept + ".ilbmtool-";
    for (int i = 0; i < 6; ++i) name += letters[random() % (sizeof letters - 1)];
    return name;
}

}  // namespace ilbmtool
