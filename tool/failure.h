// How the tool gives up: one line for the person, and an exit status.
#pragma once
#include <stdexcept>
#include <string>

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

enum : int {
    EXIT_OK = 0,
    EXIT_FAILED = 1,
    EXIT_USAGE = 2,
};
