// Saves and deletions with an allocation, read or seek failing at each of
// their kernel calls in turn: a failure code whenever the work is not
// done, nothing leaked, the conversion ended and the bitmap's orientation
// given back, and every page of a multi-page file still readable.
#include <gtest/gtest.h>

#include <functional>

#include "frame/result_codes.h"
#include "tests/support/save_checks.h"

namespace ilbmtest {
namespace {

// Pages large enough that moving one takes several 1024-byte pieces.
struct Pages {
    TestImage k = testImage(64, 20, 8, 61), l = testImage(100, 10, 24, 62), m = testImage(33, 9, 3, 63),
              n = testImage(48, 12, 5, 64);
    std::vector<const TestImage*> all() const { return {&k, &l, &m, &n}; }
};

SaveOptions multiPage(std::uint32_t placementFlags = 0, std::uint32_t page = 0) {
    SaveOptions options;
    options.formatId = FMT_ILBM_CAT;
    options.placementFlags = placementFlags;
    options.placementPage = page;
    return options;
}

// Empty when every page of the file loads as one of the images.
std::string everyPageIsOneOf(const std::string& path, const std::vector<const TestImage*>& images) {
    const InfoResult info = infoFor(path, 1);
    if (info.result != 1) return "fltInfo gives " + std::to_string(info.result);
    for (std::int32_t page = 1; page <= info.info.pageCount; ++page) {
        bool matched = false;
        for (const TestImage* image : images)
            matched = matched || pageDiffers(path, static_cast<std::uint32_t>(page), *image).empty();
        if (!matched) return "page " + std::to_string(page) + " is none of the images";
    }
    return {};
}

struct Outcome {
    std::int32_t result;
    TestHost host;
    std::int32_t orientationAfter;
    bool rowsKept;
};

class FaultInjection : public KernelResources {
protected:
    // Runs `operation` once cleanly, then once per call of each service
    // with that call failing, the file put back to `before` each time.
    // A failure that changed a multi-page file must leave its length right
    // and every page readable.
    void everyFault(const std::string& path, const Bytes& before, bool multiPageFile,
                    const std::function<Outcome()>& operation) {
        if (before.empty()) {
            std::remove(path.c_str());
        } else {
            writeBytes(path, before);
        }
        kctlReset();
        const Outcome clean = operation();
        ASSERT_EQ(clean.result, FLT_SUCCESS);
        std::int32_t calls[KCTL_SERVICE_COUNT];
        for (int s = 0; s < KCTL_SERVICE_COUNT; ++s) calls[s] = kctlCalls(s);
        kctlReset();
        const Bytes done = readFile(path);

        for (KctlService service : {KCTL_ALLOC, KCTL_READ, KCTL_SEEK}) {
            for (std::int32_t nth = 1; nth <= calls[service]; ++nth) {
                SCOPED_TRACE((service == KCTL_ALLOC ? "alloc " : service == KCTL_READ ? "read " : "seek ") +
                             std::to_string(nth) + " of " + std::to_string(calls[service]));
                if (before.empty()) {
                    std::remove(path.c_str());
                } else {
                    writeBytes(path, before);
                }
                const std::int32_t blocks = kctlLiveBlocks(), handles = kctlOpenHandles();
                kctlReset();
                kctlFailNth(service, nth);
                const Outcome out = operation();
                kctlReset();
                EXPECT_EQ(kctlLiveBlocks(), blocks);
                EXPECT_EQ(kctlOpenHandles(), handles);
                EXPECT_EQ(out.host.ends, out.host.begins);
                EXPECT_FALSE(out.host.endMisused);
                EXPECT_EQ(out.orientationAfter, ORIENTATION_BOTTOM_UP);
                EXPECT_TRUE(out.rowsKept);
                const Bytes after = readFile(path);
                if (out.result == FLT_SUCCESS) {
                    EXPECT_EQ(after, done) << "success reported for work not done";
                    continue;
                }
                if (!multiPageFile || after == before) continue;
                if (before.empty()) {
                    // A file the save created is cut back to its empty header.
                    EXPECT_EQ(after, (Bytes{'C', 'A', 'T', ' ', 0, 0, 0, 0, 'I', 'L', 'B', 'M'}));
                    continue;
                }
                EXPECT_TRUE(catLengthMatches(path));
                EXPECT_EQ(everyPageIsOneOf(path, pages.all()), "");
            }
        }
    }

    std::function<Outcome()> save(const std::string& path, const TestImage& image, SaveOptions options) {
        return [path, &image, options]() {
            HostBitmap bitmap =
                makeBitmap(image.width, image.height, image.bitsPerPixel, image.values, ORIENTATION_BOTTOM_UP);
            const Bytes rows = bitmap.rows;
            Outcome out{};
            out.host.colors = image.colors;
            out.result = saveBitmap(path, bitmap, out.host, options);
            out.orientationAfter = bitmap.descriptor.orientation;
            out.rowsKept = bitmap.rows == rows;
            return out;
        };
    }

    Bytes klm() {
        const std::string path = tempPath("klm.iff");
        for (const TestImage* page : {&pages.k, &pages.l, &pages.m}) EXPECT_EQ(saveImage(path, *page, multiPage()), 1);
        return readFile(path);
    }

    Pages pages;
};

TEST_F(FaultInjection, SingleImageSave) {
    const std::string path = tempPath("single.iff");
    everyFault(path, {}, false, save(path, pages.k, {}));
}

TEST_F(FaultInjection, NewMultiPageFile) {
    const std::string path = tempPath("new.iff");
    everyFault(path, {}, true, save(path, pages.n, multiPage(PLACE_INSERT, 1)));
}

TEST_F(FaultInjection, AppendToMultiPageFile) {
    const std::string path = tempPath("append.iff");
    everyFault(path, klm(), true, save(path, pages.n, multiPage()));
}

TEST_F(FaultInjection, InsertIntoMultiPageFile) {
    for (std::uint32_t page : {1u, 2u}) {
        const std::string path = tempPath("insert.iff");
        everyFault(path, klm(), true, save(path, pages.n, multiPage(PLACE_INSERT, page)));
    }
}

TEST_F(FaultInjection, ReplaceInMultiPageFile) {
    for (std::uint32_t page : {1u, 2u, 3u}) {
        const std::string path = tempPath("replace.iff");
        everyFault(path, klm(), true, save(path, pages.n, multiPage(PLACE_REPLACE, page)));
    }
}

TEST_F(FaultInjection, DeletePage) {
    for (std::int32_t page : {1, 2, -1}) {
        const std::string path = tempPath("delete.iff");
        everyFault(path, klm(), true, [path, page]() {
            DeletePageRequest request{path.c_str(), page};
            Outcome out{};
            out.result = fltDeletePage(&request);
            out.orientationAfter = ORIENTATION_BOTTOM_UP;
            out.rowsKept = true;
            return out;
        });
    }
}

}  // namespace
}  // namespace ilbmtest
