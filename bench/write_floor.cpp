// The floor under a batch conversion's speed-up: the outputs alone, held
// in memory, written into an empty folder by N threads exactly as a batch
// writes each output (an unnamed file in the folder, its blocks reserved,
// 1 MiB writes, linked under its name when whole). Whatever this does not
// gain from more threads, no batch writing the same files can.
//
//   ilbm_bench_write_floor SOURCE_DIR EMPTY_DIR THREADS
//
// Prints the wall time of the writing, in microseconds, alone on a line.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tool/base/failure.h"
#include "tool/files/staged_output.h"

namespace {

struct HeldFile {
    std::string name;
    std::vector<char> bytes;
};

std::vector<HeldFile> readFolder(const std::string& folder) {
    std::vector<HeldFile> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (!entry.is_regular_file()) continue;
        HeldFile file;
        file.name = entry.path().filename().string();
        file.bytes.resize(static_cast<std::size_t>(entry.file_size()));
        const int fd = ::open(entry.path().c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0 || ::read(fd, file.bytes.data(), file.bytes.size()) != static_cast<ssize_t>(file.bytes.size())) {
            std::fprintf(stderr, "cannot read %s\n", entry.path().c_str());
            std::exit(1);
        }
        ::close(fd);
        files.push_back(std::move(file));
    }
    // The largest first, as the batch takes them.
    std::sort(files.begin(), files.end(),
              [](const HeldFile& a, const HeldFile& b) { return a.bytes.size() > b.bytes.size(); });
    return files;
}

void writeOne(const ilbmtool::OutputRoot& root, const HeldFile& file) {
    ilbmtool::StagedOutput staged(root.fd, file.name, file.name);
    const int fd = ::open(staged.writeName().c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0) throw ilbmtool::Failure("cannot open " + file.name);
    (void)::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(file.bytes.size()));
    constexpr std::size_t kWrite = std::size_t{1} << 20;
    for (std::size_t at = 0; at < file.bytes.size();) {
        const ssize_t put = ::write(fd, file.bytes.data() + at, std::min(kWrite, file.bytes.size() - at));
        if (put <= 0) throw ilbmtool::Failure("cannot write " + file.name);
        at += static_cast<std::size_t>(put);
    }
    ::close(fd);
    if (!staged.commit(false)) throw ilbmtool::Failure(file.name + " exists");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s SOURCE_DIR EMPTY_DIR THREADS\n", argv[0]);
        return 2;
    }
    const std::vector<HeldFile> files = readFolder(argv[1]);
    const int threads = std::max(1, std::atoi(argv[3]));
    try {
        ilbmtool::OutputRoot root = ilbmtool::openOutputRoot(argv[2]);
        std::atomic<std::size_t> next{0};
        std::atomic<bool> failed{false};
        const auto start = std::chrono::steady_clock::now();
        std::vector<std::thread> pool;
        for (int t = 0; t < threads; ++t)
            pool.emplace_back([&] {
                try {
                    for (std::size_t i = next++; i < files.size(); i = next++) writeOne(root, files[i]);
                } catch (const ilbmtool::Failure& e) {
                    std::fprintf(stderr, "%s\n", e.what());
                    failed = true;
                }
            });
        for (std::thread& t : pool) t.join();
        const auto took = std::chrono::steady_clock::now() - start;
        ilbmtool::closeOutputRoot(root);
        if (failed) return 1;
        std::printf("%lld\n", static_cast<long long>(std::chrono::duration_cast<std::chrono::microseconds>(took).count()));
    } catch (const ilbmtool::Failure& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
