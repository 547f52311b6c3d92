// The C runtime's descriptor API of the Windows target. Its open flags are
// the kernel's own values, but each is mapped by name all the same.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cstdio>

#include "kernel/kernel_files.h"

int fileOpen(const char* name, const KernelOpenMode& mode) {
    int oflags = mode.readWrite ? _O_RDWR : _O_RDONLY;
    if (mode.create) oflags |= _O_CREAT;
    if (mode.truncate) oflags |= _O_TRUNC;
    oflags |= mode.untranslated ? _O_BINARY : _O_TEXT;
    oflags |= _O_NOINHERIT;
    // A file without write permission is read-only; every file is readable.
    const int perm = _S_IREAD | (mode.permWrite ? _S_IWRITE : 0);
    const int fd = ::_open(name, oflags, perm);
    return fd < 0 ? -1 : fd;
}

int fileClose(int fd) { return ::_close(fd) == 0 ? 0 : -1; }

bool fileIsRegular(int fd) {
    struct _stat64 st{};
    return ::_fstat64(fd, &st) == 0 && (st.st_mode & _S_IFMT) == _S_IFREG;
}

bool fileIdentity(int fd, FileIdentity& identity) {
    const auto handle = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
    BY_HANDLE_FILE_INFORMATION info{};
    if (handle == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(handle, &info)) return false;
    identity = {info.dwVolumeSerialNumber,
                static_cast<std::uint64_t>(info.nFileIndexHigh) << 32 | info.nFileIndexLow};
    return true;
}

std::int32_t fileReadSome(int fd, void* buffer, std::int32_t count) {
    const int got = ::_read(fd, buffer, static_cast<unsigned>(count));
    return got < 0 ? -1 : got;
}

std::int32_t fileWriteSome(int fd, const void* buffer, std::int32_t count) {
    const int put = ::_write(fd, buffer, static_cast<unsigned>(count));
    return put < 0 ? -1 : put;
}

std::int64_t fileSeekTo(int fd, std::int64_t position) {
    const __int64 at = ::_lseeki64(fd, position, SEEK_SET);
    return at < 0 ? -1 : at;
}

std::int64_t filePosition(int fd) {
    const __int64 at = ::_lseeki64(fd, 0, SEEK_CUR);
    return at < 0 ? -1 : at;
}

std::int64_t fileSize(int fd) {
    struct _stat64 st{};
    return ::_fstat64(fd, &st) == 0 ? st.st_size : -1;
}

// Kernel positions are signed 32-bit, so the 32-bit call covers every size.
int fileTruncate(int fd, std::int64_t size) {
    if (size < 0 || size > 0x7FFFFFFF) return -1;
    return ::_chsize(fd, static_cast<long>(size)) == 0 ? 0 : -1;
}

std::int64_t fileSeekFrom(int fd, std::int64_t offset, int origin) {
    const int whence = origin == 0 ? SEEK_SET : origin == 1 ? SEEK_CUR : origin == 2 ? SEEK_END : -1;
    if (whence < 0) return -1;
    const __int64 at = ::_lseeki64(fd, offset, whence);
    return at < 0 ? -1 : at;
}
