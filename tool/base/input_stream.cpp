#include "tool/base/input_stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "tool/base/failure.h"

namespace ilbmtool {

namespace {

constexpr std::size_t kChunk = std::size_t{1} << 16;

}  // namespace

std::string notRegular(const std::string& path, const struct stat& st) {
    const char* what = S_ISFIFO(st.st_mode)  ? "a FIFO"
                       : S_ISCHR(st.st_mode) ? "a character device"
                       : S_ISBLK(st.st_mode) ? "a block device"
                       : S_ISSOCK(st.st_mode) ? "a socket"
                                              : "no regular file";
    return path + " is " + what + ", not a regular file: ilbmtool reads and edits regular files only";
}

void requireRegularFile(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        if (errno == ENOENT) return;  // the caller's open says so in its own words
        fail(path + ": cannot open the file: " + systemReason(errno));
    }
    if (S_ISDIR(st.st_mode) || S_ISREG(st.st_mode)) return;
    fail(notRegular(path, st));
}

InputStream::InputStream(const std::string& path) {
    if (path == "-") {
        name_ = "standard input";
        fd_ = 0;
        return;
    }
    name_ = path;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) fail(path + ": cannot open the file: " + systemReason(errno));
    if (S_ISDIR(st.st_mode)) fail(path + ": cannot open the file: it is a folder");
    if (!S_ISREG(st.st_mode)) fail(notRegular(path, st));
    // Without waiting: should the name have become a FIFO since the stat,
    // the open still returns, and fstat tells.
    fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd_ < 0) fail(path + ": cannot open the file: " + systemReason(errno));
    ownsFd_ = true;
    if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) fail(notRegular(path, st));
    ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
}

InputStream::~InputStream() {
    if (ownsFd_) ::close(fd_);
}

bool InputStream::fill(std::size_t want) {
    if (end_ - at_ >= want) return true;
    if (at_ > 0) {
        std::memmove(buffer_.data(), buffer_.data() + at_, end_ - at_);
        end_ -= at_;
        at_ = 0;
    }
    if (buffer_.size() < std::max(want, kChunk)) buffer_.resize(std::max(want, kChunk));
    while (end_ < want && !ended_) {
        const ssize_t got = ::read(fd_, buffer_.data() + end_, buffer_.size() - end_);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) fail(name_ + ": cannot be read: " + systemReason(errno));
        if (got == 0) ended_ = true;
        end_ += static_cast<std::size_t>(got);
        fromFd_ += static_cast<std::uint64_t>(got);
    }
    return end_ - at_ >= want;
}

void InputStream::spend(std::size_t bytes) {
    if (bytes > left_)
        fail(name_ + ": holds more data than " + budgetFor_ + " needs; it is refused rather than read on");
    left_ -= bytes;
}

std::vector<std::uint8_t> InputStream::peek(std::size_t count) {
    fill(count);
    const std::size_t n = std::min(count, end_ - at_);
    return std::vector<std::uint8_t>(buffer_.begin() + static_cast<std::ptrdiff_t>(at_),
                                      buffer_.begin() + static_cast<std::ptrdiff_t>(at_ + n));
}

int InputStream::byte() {
    if (!fill(1)) return -1;
    spend(1);
    return buffer_[at_++];
}

std::size_t InputStream::read(void* into, std::size_t count) {
    auto* out = static_cast<std::uint8_t*>(into);
    std::size_t done = std::min(count, end_ - at_);
    if (done > 0) {
        spend(done);
        std::memcpy(out, buffer_.data() + at_, done);
        at_ += done;
    }
    // The rest straight into place: large reads are not buffered twice.
    while (done < count && !ended_) {
        const std::size_t want = std::min<std::size_t>(count - done, std::size_t{1} << 30);
        const ssize_t got = ::read(fd_, out + done, want);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) fail(name_ + ": cannot be read: " + systemReason(errno));
        if (got == 0) {
            ended_ = true;
            break;
        }
        spend(static_cast<std::size_t>(got));
        done += static_cast<std::size_t>(got);
        fromFd_ += static_cast<std::uint64_t>(got);
    }
    return done;
}

void InputStream::limit(std::uint64_t bytes, std::string what) {
    left_ = bytes;
    budgetFor_ = std::move(what);
}

std::int64_t InputStream::offset() const {
    if (!ownsFd_) return -1;
    return static_cast<std::int64_t>(fromFd_ - (end_ - at_));
}

std::size_t InputStream::readAt(std::uint64_t offset, void* into, std::size_t count) {
    auto* out = static_cast<std::uint8_t*>(into);
    std::size_t done = 0;
    while (done < count) {
        const ssize_t got = ::pread(fd_, out + done, count - done, static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) fail(name_ + ": cannot be read: " + systemReason(errno));
        if (got == 0) break;
        done += static_cast<std::size_t>(got);
    }
    return done;
}

std::uint64_t InputStream::fileSize() {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) fail(name_ + ": cannot be read: " + systemReason(errno));
    return static_cast<std::uint64_t>(st.st_size);
}

}  // namespace ilbmtool
