// How the tool gives up: one line for the person, and an exit status.
#pragma once
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

namespace ilbmtool {

// Something about the person's files or request went wrong: exit status 1.
struct Failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The command line itself is wrong: exit status 2, with a pointer to --help.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

[[noreturn]] inline void fail(const std::string& message) { throw Failure(message); }
[[noreturn]] inline void usageError(const std::string& message) { throw UsageError(message); }

// What a failed system call's errno means for the person's file, in words
// ("the file system is read-only", not "permission denied").
inline std::string systemReason(int error) {
    switch (error) {
        case ENOENT: return "it does not exist";
        case ENAMETOOLONG: return "the name is too long for the file system";
        case EROFS: return "the file system is read-only";
        case EACCES:
        case EPERM: return "permission denied";
        case ENOTDIR: return "a part of the path is not a folder";
        case ELOOP: return "too many symbolic links in the path";
        case EISDIR: return "it is a folder";
        case ENOSPC: return "the disk is full";
#ifdef EDQUOT
        case EDQUOT: return "the disk quota is used up";
#endif
        case EIO: return "input/output error (the disk may be failing)";
        case ETXTBSY: return "the file is in use as a running program";
        default: return std::strerror(error);
    }
}

enum : int {
    EXIT_OK = 0,
    EXIT_FAILED = 1,
    EXIT_USAGE = 2,
};

}  // namespace ilbmtool
