// The edit copy in the test's own process, where what it holds open can be
// counted: every way its making can fail gives back what it had opened.
// The descriptor limit is lowered step by step, so that each open the
// making does fails in turn.
#include <gtest/gtest.h>
#include <dirent.h>
#include <sys/resource.h>

#include <filesystem>
#include <set>
#include <string>

#include "tests/support/ilbm_builder.h"
#include "tool/base/failure.h"
#include "tool/files/edit_copy.h"

namespace fs = std::filesystem;

namespace {

// The open descriptors, and the number the n-th open would take (the
// lowest numbers that are free).
std::set<int> openDescriptors() {
    std::set<int> open;
    DIR* dir = ::opendir("/proc/self/fd");
    if (dir == nullptr) return open;
    const int own = ::dirfd(dir);
    while (const dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.') continue;
        const int fd = std::stoi(entry->d_name);
        if (fd != own) open.insert(fd);
    }
    ::closedir(dir);
    return open;
}

int nthFree(const std::set<int>& open, int n) {
    for (int fd = 0;; ++fd)
        if (open.count(fd) == 0 && --n == 0) return fd;
}

struct LimitedDescriptors {
    explicit LimitedDescriptors(rlim_t limit) {
        ::getrlimit(RLIMIT_NOFILE, &before);
        rlimit lowered = before;
        lowered.rlim_cur = limit;
        ::setrlimit(RLIMIT_NOFILE, &lowered);
    }
    ~LimitedDescriptors() { ::setrlimit(RLIMIT_NOFILE, &before); }
    rlimit before{};
};

}  // namespace

TEST(EditCopy, AMakingThatFailsAtAnyOpenGivesBackWhatItOpened) {
    const std::string existing = ilbmtest::writeTemp(ilbmtest::image(8, 2, 1).file(), "edit_copy_fds.iff");
    const std::string missing = ilbmtest::tempPath("edit_copy_fds_new.iff");
    fs::remove(missing);
    struct Case {
        const std::string* path;
        ilbmtool::StartWith start;
    };
    for (const Case& c : {Case{&existing, ilbmtool::StartWith::CopyOfFile}, Case{&existing, ilbmtool::StartWith::Nothing},
                          Case{&missing, ilbmtool::StartWith::Nothing}}) {
        { ilbmtool::EditCopy warm(*c.path, c.start); }  // what the first use sets up once
        int failures = 0, made = 0;
        for (int opens = 0; opens <= 3; ++opens) {
            const std::set<int> before = openDescriptors();
            ASSERT_FALSE(before.empty());
            try {
                // Room for `opens` descriptors, no more.
                const LimitedDescriptors limit(static_cast<rlim_t>(nthFree(before, opens + 1)));
                ilbmtool::EditCopy copy(*c.path, c.start);
                ++made;
            } catch (const ilbmtool::Failure&) {
                ++failures;
            }
            EXPECT_EQ(openDescriptors(), before) << *c.path << " with room for " << opens << " descriptors";
            EXPECT_EQ(fs::exists(missing), false);
        }
        EXPECT_GT(failures, 0) << *c.path << ": no open was made to fail";
        EXPECT_GT(made, 0) << *c.path << ": the copy never came about";
    }
}
