#include "tool/files/staged_output.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "tool/files/cleanup_signals.h"
#include "tool/base/failure.h"

namespace ilbmtool {

namespace {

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
    installCleanup();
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
        const std::string temp = temporaryNameFor(name_);
        const CleanupPause pause;
        cleanup_.arm(folder_, temp, false);
        const int fd = ::openat(folder_, temp.c_str(), O_CREAT | O_EXCL | O_RDWR | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0) {
            fd_ = fd;
            temp_ = temp;
            break;
        }
        const int error = errno;
        cleanup_.release();  // the name was never ours: nothing to remove
        if (error != EEXIST) fail(failedWrite(shown_, error));
    }
    if (fd_ < 0) fail(failedWrite(shown_, EEXIST));
    writeName_ = descriptorNamesUsable() ? descriptorName(fd_) : folderPart(shown_) + temp_;
}

StagedOutput::~StagedOutput() {
    if (!done_) abandon();
}

void StagedOutput::nameTemporary() {
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string temp = temporaryNameFor(name_);
        const CleanupPause pause;
        cleanup_.arm(folder_, temp, false);
        if (::linkat(AT_FDCWD, descriptorName(fd_).c_str(), folder_, temp.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            temp_ = temp;
            return;
        }
        const int error = errno;
        cleanup_.release();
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
    cleanup_.release();
    ::close(fd_);
    fd_ = -1;
    done_ = true;
    return true;
}

void StagedOutput::abandon() noexcept {
    if (!temp_.empty()) ::unlinkat(folder_, temp_.c_str(), 0);
    temp_.clear();
    cleanup_.release();
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    done_ = true;
}

}  // namespace ilbmtool
