// An input image read as a stream of bytes from a regular file or from
// standard input. Nothing is mapped: a file cut short by another program
// while the tool reads it ends the read with a message, where a mapping
// would end the process with SIGBUS. Reads stop at a budget, so that an
// endless input costs neither endless memory nor endless time.
#pragma once
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ilbmtool {

class InputStream {
  public:
    // "-" is standard input. Anything but a regular file (a folder, FIFO,
    // device or socket) is refused by its status, before it is opened, and
    // it is opened without waiting, so nothing can hang. Throws Failure.
    explicit InputStream(const std::string& path);
    InputStream(const InputStream&) = delete;
    InputStream& operator=(const InputStream&) = delete;
    ~InputStream();

    // The name for messages: the path, or "standard input".
    const std::string& name() const { return name_; }

    // The next `count` bytes, or fewer at the end, left to be read again.
    std::vector<std::uint8_t> peek(std::size_t count);
    // The next byte, or -1 at the end.
    int byte();
    // Up to `count` bytes into `into`; fewer only at the end. Throws Failure
    // on a read error or when the budget would be passed (`what` says what
    // the budget was for).
    std::size_t read(void* into, std::size_t count);
    // From here on at most `bytes` more may be read.
    void limit(std::uint64_t bytes, std::string what);

    // Bytes taken from the start so far; -1 for standard input, whose
    // start may lie behind it.
    std::int64_t offset() const;
    // Whether the input is a file named by a path, which readAt can read.
    bool isNamedFile() const { return ownsFd_; }
    // Up to `count` bytes at `offset` of a named file, leaving the stream
    // where it was; fewer only where the file ends. Throws Failure on a read
    // error.
    std::size_t readAt(std::uint64_t offset, void* into, std::size_t count);
    // The file's size now; throws Failure when it cannot be told.
    std::uint64_t fileSize();

  private:
    bool fill(std::size_t want);  // at least `want` bytes buffered, or the end reached
    void spend(std::size_t bytes);

    std::string name_;
    int fd_ = -1;
    bool ownsFd_ = false;
    std::vector<std::uint8_t> buffer_;
    std::size_t at_ = 0, end_ = 0;
    std::uint64_t fromFd_ = 0;  // bytes the platform's reads gave
    bool ended_ = false;
    std::uint64_t left_ = UINT64_MAX;
    std::string budgetFor_;
};

// Status-only check of a file the module is to open by name: a FIFO or
// device would make the module's open wait forever. Throws Failure.
void requireRegularFile(const std::string& path);
// The words for a file whose status `st` says it is no regular file.
std::string notRegular(const std::string& path, const struct stat& st);

}  // namespace ilbmtool
