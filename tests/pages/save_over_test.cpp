// A single-image save over a file that exists: written behind the old
// content, moved to the start, the file cut after it, so that the result is
// byte for byte a save into a new file; a missing or empty target is written
// in place as before, at the cost of one open that fails (an empty one: of
// an open, a seek and a close).
#include <gtest/gtest.h>
#include <unistd.h>

#include "core/result_codes.h"
#include "tests/support/save_checks.h"

using namespace ilbm;

namespace ilbmtest {
namespace {

class SaveOver : public KernelResources {};

struct Calls {
    std::int32_t opens, writes, seeks;
};

Calls callsOfSave(const std::string& path, const TestImage& image) {
    kctlReset();
    EXPECT_EQ(saveImage(path, image), FLT_SUCCESS);
    const Calls calls{kctlCalls(KCTL_OPEN), kctlCalls(KCTL_WRITE), kctlCalls(KCTL_SEEK)};
    kctlReset();
    return calls;
}

TEST_F(SaveOver, GivesTheBytesOfASaveIntoANewFileWhateverTheFileHeld) {
    const TestImage image = testImage(300, 120, 8, 71);
    const std::string fresh = tempPath("fresh.iff");
    const Calls intoNew = callsOfSave(fresh, image);
    const Bytes wanted = readFile(fresh);
    EXPECT_EQ(intoNew.opens, 2) << "the open of an existing file, which fails, then the create";

    const std::string empty = tempPath("empty.iff");
    writeBytes(empty, {});
    const Calls intoEmpty = callsOfSave(empty, image);
    EXPECT_EQ(readFile(empty), wanted);
    EXPECT_EQ(intoEmpty.writes, intoNew.writes) << "an empty file is written in place, as a new one";
    EXPECT_EQ(intoEmpty.seeks, intoNew.seeks + 1) << "the seek that finds it empty";
    EXPECT_EQ(intoEmpty.opens, 2);

    // Smaller and larger than the image, smaller and larger than a piece,
    // odd, and no image at all.
    const Bytes smallImage = [] {
        const std::string p = tempPath("small.iff");
        EXPECT_EQ(saveImage(p, testImage(8, 2, 1, 72)), FLT_SUCCESS);
        return readFile(p);
    }();
    for (const Bytes& old : {smallImage, Bytes(1, 'x'), Bytes(65537, 0x5a), Bytes(300001, 0xa5), wanted}) {
        SCOPED_TRACE("over " + std::to_string(old.size()) + " bytes");
        const std::string path = tempPath("over.iff");
        writeBytes(path, old);
        const Calls over = callsOfSave(path, image);
        EXPECT_EQ(readFile(path), wanted);
        EXPECT_EQ(over.opens, 1) << "opened as it is, never emptied";
        EXPECT_GT(over.writes, intoNew.writes) << "the move to the start";
    }
}

// The file's own permission bits and links stay: it is the same file,
// rewritten, not a new one.
TEST_F(SaveOver, KeepsTheFileItself) {
    const std::string path = tempPath("linked.iff"), link = tempPath("second-name.iff");
    ASSERT_EQ(saveImage(path, testImage(20, 5, 4, 73)), FLT_SUCCESS);
    ASSERT_EQ(::link(path.c_str(), link.c_str()), 0);
    const TestImage image = testImage(30, 6, 24, 74);
    ASSERT_EQ(saveImage(path, image), FLT_SUCCESS);
    EXPECT_EQ(pageDiffers(link, 1, image), "");
}

}  // namespace
}  // namespace ilbmtest
