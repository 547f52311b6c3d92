// Files at the 2 GiB the format's 32-bit offsets reach: one of 2 GiB or
// more is refused by the tool itself, before the module sees it; a page
// added to a file just under the limit that would take it past is refused
// in words that say so, the file kept. The files are sparse; skipped where
// the file system has none. The additions copy the whole file (about 3 s
// each here, 2 GiB of disk), so there are two, skipped without 5 GiB free.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <filesystem>

#include "tests/tool/tool_runner.h"

using namespace tooltest;

namespace {

constexpr std::int64_t kLargest = INT32_MAX - 1;  // the largest even size

std::int64_t sizeOf(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? static_cast<std::int64_t>(st.st_size) : -1;
}

class SizeLimit : public ::testing::Test {
protected:
    void SetUp() override {
        png_ = ilbmtest::tempPath("small.png");
        writePng(png_, 16, 4, PngKind::Rgb, manyColours(16, 4));
        const std::string single = ilbmtest::tempPath("page.iff");
        ASSERT_EQ(runTool({"convert", png_, single}).status, 0);
        page_ = ilbmtest::readFile(single);
        std::remove(single.c_str());
    }
    // A file of `size` bytes ending in two pages; false when it cannot be sparse.
    bool make(std::int64_t size) { return ilbmtest::writeSparseCat(path_, size, {page_, page_}); }
    void TearDown() override { std::remove(path_.c_str()); }

    std::string png_, path_ = ilbmtest::tempPath("large.iff");
    Bytes page_;
};

TEST_F(SizeLimit, AFileOf2GiBIsRefusedBeforeTheModuleOpensIt) {
    if (!make(std::int64_t{1} << 31)) GTEST_SKIP() << "the file system here has no sparse files";
    const std::string png = ilbmtest::tempPath("out.png");
    const std::vector<std::vector<std::string>> commands = {{"info", path_},
                                                            {"pages", path_},
                                                            {"convert", path_, png},
                                                            {"delete", path_, "1"},
                                                            {"convert", png_, path_, "--append"},
                                                            {"convert", png_, path_, "--insert", "1"}};
    for (const auto& args : commands) {
        SCOPED_TRACE(args[0] + " " + args.back());
        const ToolRun run = runTool(args);
        EXPECT_EQ(run.status, 1);
        EXPECT_TRUE(run.oneErrorLine()) << run.err;
        EXPECT_NE(run.err.find(path_ + " is too large for the format's 32-bit offsets"), std::string::npos) << run.err;
        EXPECT_EQ(sizeOf(path_), std::int64_t{1} << 31);
    }
}

TEST_F(SizeLimit, APageThatWouldTakeTheFilePast2GiBIsRefusedInWordsThatSaySo) {
    const auto z = static_cast<std::int64_t>(page_.size());
    struct Case {
        std::vector<std::string> how;
        std::int64_t size;
        const char* says;
    };
    // Appended, one byte past the limit; inserted, within it, but with
    // less room than the sixteenth of the page that moving it needs.
    const Case cases[] = {
        {{"--append"}, kLargest - z + 2, "would grow past 2 GiB, the largest a multi-page file can be; the old file"},
        {{"--insert", "2"}, kLargest - z - 2, "would grow past 2 GiB, the largest a multi-page file can be, while"},
    };
    // ilbmtool edits a copy, and the copy of a sparse file is a whole one.
    struct statvfs disk {};
    const std::string folder = std::filesystem::path(path_).parent_path().string();
    if (::statvfs(folder.c_str(), &disk) != 0 ||
        static_cast<std::int64_t>(disk.f_bavail) * static_cast<std::int64_t>(disk.f_frsize) < (std::int64_t{5} << 30))
        GTEST_SKIP() << "less than 5 GiB free for the copy of a 2 GiB file";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how[0]);
        if (!make(c.size)) GTEST_SKIP() << "the file system here has no sparse files";
        std::vector<std::string> args = {"convert", png_, path_};
        args.insert(args.end(), c.how.begin(), c.how.end());
        const ToolRun run = runTool(args);
        EXPECT_EQ(run.status, 1);
        EXPECT_TRUE(run.oneErrorLine()) << run.err;
        EXPECT_NE(run.err.find(path_ + ": " + c.says), std::string::npos) << run.err;
        EXPECT_EQ(sizeOf(path_), c.size);
    }
}

}  // namespace
