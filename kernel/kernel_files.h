// The stand-in kernel's file primitives over the platform's own file API.
// Descriptors are small non-negative integers; every function reports
// failure as -1 (false for the test).
#pragma once
#include <cstdint>

struct KernelOpenMode {
    bool readWrite;     // otherwise read only
    bool create;        // create when missing
    bool truncate;      // empty an existing file
    bool untranslated;  // bytes as they are, no line-end translation
    bool permRead;
    bool permWrite;
};

int fileOpen(const char* name, const KernelOpenMode& mode);
int fileClose(int fd);
// Whether the descriptor names a regular file (not a folder or a device).
bool fileIsRegular(int fd);
// What tells one file from every other on the machine, whatever name or
// descriptor it was opened by. False when the platform cannot say.
struct FileIdentity {
    std::uint64_t volume;
    std::uint64_t index;
};
inline bool operator==(const FileIdentity& a, const FileIdentity& b) {
    return a.volume == b.volume && a.index == b.index;
}
bool fileIdentity(int fd, FileIdentity& identity);
// Reads or writes up to count bytes once; bytes done, 0 at the end, -1 on error.
std::int32_t fileReadSome(int fd, void* buffer, std::int32_t count);
std::int32_t fileWriteSome(int fd, const void* buffer, std::int32_t count);
// Moves to an absolute position and tells it; -1 on failure.
std::int64_t fileSeekTo(int fd, std::int64_t position);
std::int64_t filePosition(int fd);
std::int64_t fileSize(int fd);
// Cuts the file at the given position.
int fileTruncate(int fd, std::int64_t size);

// Moves by `offset` from the start, the current position or the end (the
// kernel's origin codes 0, 1, 2) in one platform call, and tells the new
// position; -1 on failure or for another origin.
std::int64_t fileSeekFrom(int fd, std::int64_t offset, int origin);
