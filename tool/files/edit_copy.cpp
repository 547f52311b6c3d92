#include "tool/files/edit_copy.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <stdio.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <vector>

#include "tool/base/failure.h"
#include "tool/base/input_stream.h"
#include "tool/base/path_parts.h"

namespace ilbmtool {

namespace {

mode_t currentUmask() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

// Whole file `from` (of `size` bytes) into the empty file `to`: shared
// blocks where the file system can (FICLONE), a copy inside the system
// (copy_file_range), or read and write. 0, or the errno of the failure.
int copyContents(int from, int to, off_t size) {
#ifdef FICLONE
    if (::ioctl(to, FICLONE, from) == 0) return 0;
#endif
    off_t done = 0;
    while (done < size) {
        off_t in = done, out = done;
        const ssize_t n = ::copy_file_range(from, &in, to, &out, static_cast<size_t>(size - done), 0);
        if (n > 0) {
            done += n;
            continue;
        }
        if (n == 0) return EAGAIN;  // the file ended early: it is being changed
        if (errno == EINTR) continue;
        if (done == 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP ||
                          errno == EBADF || errno == EPERM))
            break;
        return errno;
    }
    if (done == size) return 0;
    std::vector<char> buffer(std::size_t{1} << 20);
    while (done < size) {
        const ssize_t got = ::pread(from, buffer.data(), buffer.size(), done);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return errno;
        if (got == 0) return EAGAIN;
        for (ssize_t put = 0; put < got;) {
            const ssize_t n = ::pwrite(to, buffer.data() + put, static_cast<size_t>(got - put), done + put);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return errno;
            put += n;
        }
        done += got;
    }
    return 0;
}

bool sameFileUnchanged(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

// The rename of a new file that must not replace one another program made
// meanwhile; file systems without RENAME_NOREPLACE get a link and unlink.
int renameNoReplace(const std::string& from, const std::string& to) {
#ifdef RENAME_NOREPLACE
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return errno;
#endif
    if (::link(from.c_str(), to.c_str()) != 0) return errno;
    ::unlink(from.c_str());
    return 0;
}

}  // namespace

void EditCopy::closeAll() noexcept {
    for (int* fd : {&workFd_, &targetFd_, &folderFd_}) {
        if (*fd >= 0) ::close(*fd);
        *fd = -1;
    }
}

EditCopy::EditCopy(const std::string& path, StartWith start) : shown_(path) {
    const std::string cannot = path + ": cannot create or write the file: ";
    const std::string kept = "; the file was not changed";
    struct stat link {};
    if (::lstat(path.c_str(), &link) != 0) {
        const int error = errno;
        if (error != ENOENT) fail(cannot + systemReason(error));
    } else {
        existed_ = true;
    }
    if (existed_) {
        // stat first, so that a FIFO or device is refused without opening it.
        if (::stat(path.c_str(), &original_) != 0) {
            const int error = errno;
            if (error == ENOENT) fail(path + " is a symbolic link to a file that does not exist");
            fail(cannot + systemReason(error));
        }
        if (S_ISDIR(original_.st_mode)) fail(cannot + "it is a folder");
        if (!S_ISREG(original_.st_mode)) fail(notRegular(path, original_));
        // Written in place before, so it must be writable now: a rename would
        // otherwise replace a file its owner protected.
        targetFd_ = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (targetFd_ < 0) fail(cannot + systemReason(errno) + kept);
        struct stat opened {};
        if (::fstat(targetFd_, &opened) != 0 || !S_ISREG(opened.st_mode)) {
            // Something else took the name since the stat: no destructor
            // runs for a constructor that throws, so the file is closed here.
            ::close(targetFd_);
            targetFd_ = -1;
            fail(notRegular(path, opened));
        }
        original_ = opened;
        char resolved[PATH_MAX];
        target_ = ::realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : path;
    } else {
        target_ = path;
    }
    folder_ = folderOf(target_);
    const auto noCopy = [&](int error) {
        if (targetFd_ >= 0) ::close(targetFd_);
        if (folderFd_ >= 0) ::close(folderFd_);
        fail(cannot + (existed_ ? "no temporary copy can be made beside it: " : "") +
             (error == ENOENT ? "the folder " + folder_ + " does not exist"
              : error == EACCES ? "the folder " + folder_ + " is not writable"
                                : systemReason(error)) +
             (existed_ ? kept : ""));
    };
    // Kept open while the copy exists: the signal cleanup finds the copy
    // through it, wherever the working folder is.
    folderFd_ = ::open(folder_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folderFd_ < 0) noCopy(errno);
    installCleanup();

    // A new file is made by the module, in a private folder of its own: a
    // multi-page file is made only where no file stands, and a file the
    // module creates is not emptied on opening, which on some file systems
    // (ext4) would have its close write it out to disk at once.
    const bool moduleCreates = !existed_;
    const std::string base = baseOf(target_);
    int error = EEXIST;
    for (int attempt = 0; attempt < 100 && error == EEXIST; ++attempt) {
        const std::string name = temporaryNameFor(base);
        const CleanupPause pause;
        if (moduleCreates) {
            cleanup_.arm(folderFd_, name + "/" + base, true);
            error = ::mkdirat(folderFd_, name.c_str(), 0700) == 0 ? 0 : errno;
            if (error == 0) {
                workFolder_ = folder_ + "/" + name;
                work_ = workFolder_ + "/" + base;
            }
        } else {
            cleanup_.arm(folderFd_, name, false);
            workFd_ = ::openat(folderFd_, name.c_str(), O_CREAT | O_EXCL | O_RDWR | O_NOFOLLOW | O_CLOEXEC, 0600);
            error = workFd_ >= 0 ? 0 : errno;
            if (error == 0) work_ = folder_ + "/" + name;
        }
        if (error != 0) cleanup_.release();  // the name was never ours
    }
    if (error != 0) noCopy(error);
    if (workFd_ < 0) return;
    // The copy gets the original's permissions (and owner, where allowed);
    // a new file those a file created here would have.
    if (existed_) {
        if (::fchown(workFd_, original_.st_uid, original_.st_gid) != 0) {
            // Not ours to give away: the copy stays ours, the permissions follow.
        }
        ::fchmod(workFd_, original_.st_mode & 07777);
    } else {
        ::fchmod(workFd_, 0666 & ~currentUmask());
    }
    if (existed_ && start == StartWith::CopyOfFile) {
        const int error = copyContents(targetFd_, workFd_, original_.st_size);
        if (error == EAGAIN) {
            abandon();
            fail(path + " was changed by another program while it was being copied; the file was not changed");
        }
        if (error != 0) {
            abandon();
            fail(cannot + "no temporary copy can be made beside it: " + systemReason(error) + kept);
        }
    }
}

EditCopy::~EditCopy() {
    if (!committed_) abandon();
}

void EditCopy::abandon() noexcept {
    {
        const CleanupPause pause;
        if (!work_.empty()) ::unlink(work_.c_str());
        if (!workFolder_.empty()) ::rmdir(workFolder_.c_str());
        cleanup_.release();
    }
    closeAll();
    work_.clear();
    workFolder_.clear();
}

// A file that replaces another is on disk before it takes the name, so that
// a power cut leaves the old file or the new one, whole. A new file is not
// flushed: it takes its name whole all the same, and a power cut can lose
// nothing that was there before, so it is written as any converter writes.
void EditCopy::commit() {
    const std::string kept = existed_ ? "; the file was not changed" : "; no file was made";
    if (existed_) {
        int fd = workFd_;
        if (fd < 0) fd = ::open(work_.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        const bool flushed = fd >= 0 && ::fsync(fd) == 0;
        const int flushError = errno;
        if (fd >= 0 && fd != workFd_) ::close(fd);
        if (!flushed) {
            abandon();
            fail(shown_ + ": cannot write the file to disk: " + systemReason(flushError) + kept);
        }
        struct stat now {}, named {};
        if (::fstat(targetFd_, &now) != 0 || ::stat(target_.c_str(), &named) != 0 ||
            !sameFileUnchanged(now, original_) || !sameFileUnchanged(named, original_)) {
            abandon();
            fail(shown_ + " was changed by another program meanwhile; this edit was not applied");
        }
    }
    int renameError = 0;
    {
        const CleanupPause pause;
        if (existed_) {
            renameError = ::rename(work_.c_str(), target_.c_str()) == 0 ? 0 : errno;
        } else {
            renameError = renameNoReplace(work_, target_);
        }
        if (renameError == 0) {
            if (!workFolder_.empty()) ::rmdir(workFolder_.c_str());
            cleanup_.release();
            committed_ = true;
        }
    }
    if (renameError != 0) {
        abandon();
        if (renameError == EEXIST) fail(shown_ + " was made by another program meanwhile; it was left as it is");
        fail(shown_ + ": cannot put the new file in place: " + systemReason(renameError) + kept);
    }
    closeAll();
    if (!existed_) return;
    // The rename itself is on disk only once the folder is.
    const int dir = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

}  // namespace ilbmtool
