#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "kernel/kernel_files.h"

int fileOpen(const char* name, const KernelOpenMode& mode) {
    int oflags = mode.readWrite ? O_RDWR : O_RDONLY;
    if (mode.create) oflags |= O_CREAT;
    if (mode.truncate) oflags |= O_TRUNC;
    oflags |= O_CLOEXEC;
    // On the host platform every file is readable; "writable" means read and
    // write there, so a file created writable must be readable here too.
    mode_t perm = 0;
    if (mode.permRead) perm |= S_IRUSR | S_IRGRP | S_IROTH;
    if (mode.permWrite) perm |= S_IRUSR | S_IRGRP | S_IROTH | S_IWUSR | S_IWGRP | S_IWOTH;
    const int fd = ::open(name, oflags, perm);
    return fd < 0 ? -1 : fd;
}

int fileClose(int fd) { return ::close(fd) == 0 ? 0 : -1; }

bool fileIsRegular(int fd) {
    struct stat st{};
    return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

bool fileIdentity(int fd, FileIdentity& identity) {
    struct stat st{};
    if (::fstat(fd, &st) != 0) return false;
    identity = {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
    return true;
}

std::int32_t fileReadSome(int fd, void* buffer, std::int32_t count) {
    for (;;) {
        const ssize_t got = ::read(fd, buffer, static_cast<size_t>(count));
        if (got >= 0) return static_cast<std::int32_t>(got);
        if (errno != EINTR) return -1;
    }
}

std::int32_t fileWriteSome(int fd, const void* buffer, std::int32_t count) {
    for (;;) {
        const ssize_t put = ::write(fd, buffer, static_cast<size_t>(count));
        if (put >= 0) return static_cast<std::int32_t>(put);
        if (errno != EINTR) return -1;
    }
}

std::int64_t fileSeekTo(int fd, std::int64_t position) {
    const off_t at = ::lseek(fd, static_cast<off_t>(position), SEEK_SET);
    return at < 0 ? -1 : static_cast<std::int64_t>(at);
}

std::int64_t filePosition(int fd) {
    const off_t at = ::lseek(fd, 0, SEEK_CUR);
    return at < 0 ? -1 : static_cast<std::int64_t>(at);
}

std::int64_t fileSize(int fd) {
    struct stat st{};
    return ::fstat(fd, &st) == 0 ? static_cast<std::int64_t>(st.st_size) : -1;
}

int fileTruncate(int fd, std::int64_t size) { return ::ftruncate(fd, static_cast<off_t>(size)) == 0 ? 0 : -1; }

std::int64_t fileSeekFrom(int fd, std::int64_t offset, int origin) {
    const int whence = origin == 0 ? SEEK_SET : origin == 1 ? SEEK_CUR : origin == 2 ? SEEK_END : -1;
    if (whence < 0) return -1;
    const off_t at = ::lseek(fd, static_cast<off_t>(offset), whence);
    return at < 0 ? -1 : at;
}
