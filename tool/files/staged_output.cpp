#include "tool/files/staged_output.h"

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <time.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <random>

#include "tool/files/cleanup_signals.h"
#include "tool/base/failure.h"

namespace ilbmtool {

namespace {

// Named copies a signal handler removes: one slot per copy being written,
// claimed and armed with lock-free atomics, so that the handler touches
// nothing but them and unlinkat.
constexpr int kSlots = 512;
struct CleanupSlot {
    std::atomic<int> state{0};  // 0 free, 1 claimed, 2 armed
    int folder = -1;
    char name[NAME_MAX + 1] = {};
};
static_assert(std::atomic<int>::is_always_lock_free);
CleanupSlot slots[kSlots];

// A copy is armed before it is made, so a handler that runs once it is
// made finds it. One made while the handler runs would be missed: the
// handler first stops new ones and waits (briefly) for those in the making.
std::atomic<int> copiesInTheMaking{0};
std::atomic<bool> stopping{false};
static_assert(std::atomic<bool>::is_always_lock_free);

struct MakingCopy {
    MakingCopy() {
        ++copiesInTheMaking;
        if (!stopping.load()) return;
        --copiesInTheMaking;
        for (;;) ::pause();  // the process is ending: nothing more is made
    }
    MakingCopy(const MakingCopy&) = delete;
    MakingCopy& operator=(const MakingCopy&) = delete;
    ~MakingCopy() { --copiesInTheMaking; }
};

void removeCopiesAndDie(int sig) {
    if (!firstToEnd()) waitForTheEnd();
    stopping.store(true);
    const struct timespec millisecond {0, 1000000};
    for (int waited = 0; copiesInTheMaking.load() > 0 && waited < 1000; ++waited) ::nanosleep(&millisecond, nullptr);
    for (CleanupSlot& slot : slots)
        if (slot.state.load() == 2) ::unlinkat(slot.folder, slot.name, 0);
    sayWhyEnding(sig);
    endBySignal(sig);
}

void installHandlers() {
    static std::once_flag once;
    std::call_once(once, [] { installCleanupHandler(removeCopiesAndDie); });
}

int armSlot(int folder, const std::string& name) {
    installHandlers();
    for (int i = 0; i < kSlots; ++i) {
        int free = 0;
        if (!slots[i].state.compare_exchange_strong(free, 1)) continue;
        slots[i].folder = folder;
        std::snprintf(slots[i].name, sizeof slots[i].name, "%s", name.c_str());
        slots[i].state.store(2);
        return i;
    }
    return -1;  // more copies at once than slots: this one is removed on failure only
}

void releaseSlot(int& slot) {
    if (slot >= 0) slots[slot].state.store(0);
    slot = -1;
}

// Open files are reached by their descriptor's name in /proc, both for
// writing by name and for linking an unnamed one: without /proc every file
// is named. ILBMTOOL_NO_UNNAMED_FILES makes the tool write as on a file
// system without unnamed files.
bool descriptorNamesUsable() {
    static const bool usable = ::access("/proc/self/fd", X_OK) == 0;
    return usable;
}

bool unnamedFilesUsable() {
    static const bool usable = descriptorNamesUsable() && std::getenv("ILBMTOOL_NO_UNNAMED_FILES") == nullptr;
    return usable;
}

std::string descriptorName(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

std::string folderPart(const std::string& shown) {
    const auto slash = shown.find_last_of('/');
    return slash == std::string::npos ? "." : shown.substr(0, slash + 1);
}

std::string failedWrite(const std::string& shown, int error) {
    return shown + ": cannot write the file: " + systemReason(error) + "; no file was made";
}

}  // namespace

bool safeComponent(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

OutputRoot openOutputRoot(const std::string& path) {
    OutputRoot root;
    root.shown = path;
    while (root.shown.size() > 1 && root.shown.back() == '/') root.shown.pop_back();
    std::error_code ec;
    std::filesystem::create_directories(root.shown, ec);
    root.fd = ::open(root.shown.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (root.fd < 0) {
        const int error = errno;
        if (error == ENOTDIR) fail(root.shown + ": the output folder is not a folder");
        fail(root.shown + ": cannot make or open the output folder: " +
             systemReason(ec ? ec.value() : error));
    }
    return root;
}

void closeOutputRoot(OutputRoot& root) {
    if (root.fd >= 0) ::close(root.fd);
    root.fd = -1;
}

int openOutputFolder(const OutputRoot& root, const std::vector<std::string>& components, bool create) {
    int folder = ::dup(root.fd);
    if (folder < 0) fail(root.shown + ": cannot open the output folder: " + systemReason(errno));
    std::string shown = root.shown;
    for (const std::string& name : components) {
        shown += "/" + name;
        if (!safeComponent(name)) {
            ::close(folder);
            fail(shown + ": not a name a file inside " + root.shown + " can have");
        }
        if (create && ::mkdirat(folder, name.c_str(), 0777) != 0 && errno != EEXIST) {
            const int error = errno;
            ::close(folder);
            fail(shown + ": cannot make the folder: " + systemReason(error));
        }
        const int next = ::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        const int error = errno;
        ::close(folder);
        if (next >= 0) {
            folder = next;
            continue;
        }
        if (error == ENOENT && !create) return -1;
        if (error == ELOOP || error == ENOTDIR)
            fail(shown + " is not a folder (a file or a symbolic link stands there); outputs stay inside " +
                 root.shown);
        fail(shown + ": cannot open the folder: " + systemReason(error));
    }
    return folder;
}

bool outputExists(int folderFd, const std::string& name) {
    struct stat st {};
    return ::fstatat(folderFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

StagedOutput::StagedOutput(int folderFd, const std::string& name, const std::string& shown)
    : folder_(folderFd), name_(name), shown_(shown) {
    // Also for unnamed files, which leave nothing: the handler still says
    // why a write past the size limit on files ended the process.
    installHandlers();
    if (unnamedFilesUsable()) {
        fd_ = ::openat(folder_, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
        if (fd_ >= 0) {
            writeName_ = descriptorName(fd_);
            return;
        }
        // File systems without unnamed files answer one of these.
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL && errno != ENOENT)
            fail(failedWrite(shown_, errno));
    }
    for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
        const std::string temp = temporaryName();
        const MakingCopy making;
        const int slot = armSlot(folder_, temp);
        const int fd = ::openat(folder_, temp.c_str(), O_CREAT | O_EXCL | O_RDWR | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0) {
            fd_ = fd;
            temp_ = temp;
            slot_ = slot;
            break;
        }
        const int error = errno;
        if (slot >= 0) slots[slot].state.store(0);  // the name was never ours: nothing to remove
        if (error != EEXIST) fail(failedWrite(shown_, error));
    }
    if (fd_ < 0) fail(failedWrite(shown_, EEXIST));
    writeName_ = descriptorNamesUsable() ? descriptorName(fd_) : folderPart(shown_) + temp_;
}

StagedOutput::~StagedOutput() {
    if (!done_) abandon();
}

std::string StagedOutput::temporaryName() const {
    // ".NAME.ilbmtool-XXXXXX"; a long NAME is shortened (never inside a
    // UTF-8 character) so that the copy's name still fits.
    std::string base = name_;
    constexpr std::size_t kKeep = 200;
    if (base.size() > kKeep) {
        std::size_t cut = kKeep;
        while (cut > 0 && (static_cast<unsigned char>(base[cut]) & 0xC0) == 0x80) --cut;
        base.resize(cut);
    }
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::minstd_rand random{std::random_device{}()};
    std::string name = "." + base + ".ilbmtool-";
    for (int i = 0; i < 6; ++i) name += letters[random() % (sizeof letters - 1)];
    return name;
}

void StagedOutput::nameTemporary() {
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string temp = temporaryName();
        const MakingCopy making;
        const int slot = armSlot(folder_, temp);
        if (::linkat(AT_FDCWD, descriptorName(fd_).c_str(), folder_, temp.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            temp_ = temp;
            slot_ = slot;
            return;
        }
        const int error = errno;
        if (slot >= 0) slots[slot].state.store(0);
        if (error != EEXIST) {
            abandon();
            fail(failedWrite(shown_, error));
        }
    }
    abandon();
    fail(failedWrite(shown_, EEXIST));
}

bool StagedOutput::commit(bool replace) {
    // Without `replace` the link itself says whether the name is taken;
    // a lookup first would only take the folder's lock once more.
    if (!replace || !outputExists(folder_, name_)) {
        // A new file: no flush to disk, the file is whole before it has a
        // name, and losing it to a power cut loses nothing older.
        int error = 0;
        if (temp_.empty()) {
            error = ::linkat(AT_FDCWD, descriptorName(fd_).c_str(), folder_, name_.c_str(), AT_SYMLINK_FOLLOW) == 0
                        ? 0
                        : errno;
        } else {
            error = ::renameat2(folder_, temp_.c_str(), folder_, name_.c_str(), RENAME_NOREPLACE) == 0 ? 0 : errno;
            if (error == EINVAL || error == ENOSYS) {
                error = ::linkat(folder_, temp_.c_str(), folder_, name_.c_str(), 0) == 0 ? 0 : errno;
                if (error == 0) ::unlinkat(folder_, temp_.c_str(), 0);
            }
            if (error == 0) temp_.clear();
        }
        if (error == EEXIST && !replace) {
            abandon();
            return false;
        }
        if (error == EEXIST) return commit(replace);  // made meanwhile: replaced as asked
        if (error != 0) {
            abandon();
            fail(shown_ + ": cannot put the new file in place: " + systemReason(error) + "; no file was made");
        }
    } else {
        // Replacing a file: the new one is on disk before the old one goes.
        if (::fsync(fd_) != 0) {
            const int error = errno;
            abandon();
            fail(shown_ + ": cannot write the file to disk: " + systemReason(error) + "; the old file was kept");
        }
        if (temp_.empty()) nameTemporary();
        if (::renameat(folder_, temp_.c_str(), folder_, name_.c_str()) != 0) {
            const int error = errno;
            abandon();
            fail(shown_ + ": cannot put the new file in place: " + systemReason(error) + "; the old file was kept");
        }
        temp_.clear();
        ::fsync(folder_);
    }
    releaseSlot(slot_);
    ::close(fd_);
    fd_ = -1;
    done_ = true;
    return true;
}

void StagedOutput::abandon() noexcept {
    if (!temp_.empty()) ::unlinkat(folder_, temp_.c_str(), 0);
    temp_.clear();
    releaseSlot(slot_);
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    done_ = true;
}

}  // namespace ilbmtool
