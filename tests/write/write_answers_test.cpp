// Saves, placements and deletions through a kernel whose krnWrite answers
// anything but the bytes written (a host's kernel may leave any value
// there): each must succeed and leave exactly the bytes it leaves when the
// kernel answers truly.
#include <gtest/gtest.h>

#include <functional>

#include "core/result_codes.h"
#include "tests/support/save_checks.h"

using namespace ilbm;

namespace ilbmtest {
namespace {

struct Operation {
    std::string name;
    std::function<std::int32_t(const std::string&)> run;  // on the file at the path
    bool onThreePages;  // starts from K, L, M; otherwise from no file
};

class WriteAnswers : public KernelResources {
protected:
    std::vector<Operation> operations() {
        std::vector<Operation> list;
        for (const TestImage* image : {&k, &l, &m})
            list.push_back({"single image at " + std::to_string(image->bitsPerPixel) + " bits",
                            [image](const std::string& path) { return saveImage(path, *image); }, false});
        list.push_back({"new multi-page file", [this](const std::string& path) { return saveImage(path, n, multiPage()); },
                        false});
        list.push_back({"append", [this](const std::string& path) { return saveImage(path, n, multiPage()); }, true});
        for (std::uint32_t page : {0u, 1u, 2u, 3u, 9u}) {
            list.push_back({"replace " + std::to_string(page),
                            [this, page](const std::string& path) {
                                return saveImage(path, n, multiPage(PLACE_REPLACE, page));
                            },
                            true});
            list.push_back({"insert " + std::to_string(page),
                            [this, page](const std::string& path) {
                                return saveImage(path, n, multiPage(PLACE_INSERT, page));
                            },
                            true});
        }
        for (std::int32_t page : {1, 2, 3, -1}) {
            list.push_back({"delete " + std::to_string(page),
                            [page](const std::string& path) {
                                DeletePageRequest request{path.c_str(), page};
                                return fltDeletePage(&request);
                            },
                            true});
        }
        return list;
    }

    // The file the operation starts from, written to `path`.
    void prepare(const std::string& path, bool threePages) {
        std::remove(path.c_str());
        if (threePages) writeBytes(path, threePageFile);
    }

    TestImage k = testImage(64, 20, 8, 71), l = testImage(100, 10, 24, 72), m = testImage(33, 9, 3, 73),
              n = testImage(48, 12, 5, 74);
    Bytes threePageFile = [this] {
        const std::string path = tempPath("answers-klm.iff");
        std::remove(path.c_str());
        for (const TestImage* page : {&k, &l, &m}) EXPECT_EQ(saveImage(path, *page, multiPage()), FLT_SUCCESS);
        return readFile(path);
    }();
};

TEST_F(WriteAnswers, EveryEditLeavesTheSameBytesWhateverKrnWriteAnswers) {
    const std::string path = tempPath("answers.iff");
    for (const Operation& operation : operations()) {
        prepare(path, operation.onThreePages);
        ASSERT_EQ(operation.run(path), FLT_SUCCESS) << operation.name;
        const Bytes truly = readFile(path);
        for (const WriteAnswer& answer : oddWriteAnswers()) {
            SCOPED_TRACE(operation.name + ", krnWrite answering " + answer.name);
            prepare(path, operation.onThreePages);
            kctlWriteAnswer(answer.kind, answer.value);
            const std::int32_t result = operation.run(path);
            kctlReset();
            EXPECT_EQ(result, FLT_SUCCESS);
            EXPECT_EQ(readFile(path), truly);
        }
    }
}

}  // namespace
}  // namespace ilbmtest
