// Animations written through fltSaveEx: FLT_ANIM_FIRST makes a FORM ANIM
// whose first frame is a whole ILBM, FLT_ANIM_APPEND adds a method-5 delta
// two frames back, coded against the frames replayed from the file, and a
// host's FltAnimFrames hands further frames in the same call. Every frame
// loads back as it was saved (the module's reader and ffmpeg), and a frame
// that cannot be appended leaves the file as it was before it.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <tuple>

#include "core/result_codes.h"
#include "kernel/kernel_control.h"
#include "tests/support/save_checks.h"

using namespace ilbm;

namespace ilbmtest {
namespace {

// The frames after the first of a call, from the host's list: frame k is
// list[k - 1]; `stopAt` is answered with `answer` instead.
struct FrameFeed {
    const std::vector<TestImage>* list = nullptr;
    HostBitmap* bitmap = nullptr;
    std::uint32_t stopAt = 0;
    std::int32_t answer = 0;
    std::vector<std::uint32_t> asked;
};

std::int32_t HOST_CALL feedFrame(void* host, std::uint32_t frame, SaveRequest* request, std::uint32_t* jiffies) {
    auto& feed = *static_cast<FrameFeed*>(host);
    feed.asked.push_back(frame);
    if (frame == feed.stopAt) return feed.answer;
    if (frame > feed.list->size()) return 0;
    const TestImage& image = (*feed.list)[frame - 1];
    *feed.bitmap = makeBitmap(image.width, image.height, image.bitsPerPixel, image.values);
    feed.bitmap->descriptor.kernelPixels = feed.bitmap->rows.data();
    request->bitmap = &feed.bitmap->descriptor;
    request->bitsPerPixel = image.bitsPerPixel;
    *jiffies = 6;
    return 1;
}

class AnimSave : public KernelResources {
protected:
    std::int32_t saveFrame(const TestImage& image, std::uint32_t frame, std::uint32_t jiffies = 6) {
        extras_ = FltSaveExtras{};
        extras_.fields = FLT_SAVE_ANIM;
        extras_.animFrame = frame;
        extras_.frameJiffies = jiffies;
        extension_ = {sizeof(FltExtension), FLT_EXTENSION_VERSION, nullptr, nullptr, &extras_, nullptr};
        SaveOptions options;
        options.extension = &extension_;
        return saveImage(path_, image, options);
    }

    // Frame list[first] through the request, the frames after it through
    // `feed`, in one call; `size` is the extension record's as the host
    // gives it.
    std::int32_t saveInOneCall(const std::vector<TestImage>& list, std::size_t first, std::uint32_t animFrame,
                               FrameFeed& feed, std::uint32_t size = sizeof(FltExtension)) {
        HostBitmap bitmap = makeBitmap(list[first].width, list[first].height, list[first].bitsPerPixel,
                                       list[first].values);
        TestHost host;
        host.colors = list[first].colors;
        feed.list = &list;
        feed.bitmap = &bitmap;
        const FltAnimFrames further{&feed, feedFrame};
        extras_ = FltSaveExtras{};
        extras_.fields = FLT_SAVE_ANIM;
        extras_.animFrame = animFrame;
        extras_.frameJiffies = 6;
        extension_ = {size, FLT_EXTENSION_VERSION, nullptr, nullptr, &extras_, &further};
        SaveOptions options;
        options.extension = &extension_;
        const std::int32_t result = saveBitmap(path_, bitmap, host, options);
        EXPECT_FALSE(host.endMisused);
        EXPECT_EQ(host.begins, host.ends);
        return result;
    }

    FltSaveExtras extras_{};
    FltExtension extension_{};
    const std::string path_ = tempPath("frames.anim");
};

// Frames that change a little, a lot, not at all, and back.
std::vector<TestImage> frames(std::int32_t width, std::int32_t height, std::int32_t bits) {
    std::vector<TestImage> list;
    TestImage image = testImage(width, height, bits, 900);
    const std::uint32_t most = (1u << bits) - 1;
    for (int f = 0; f < 7; ++f) {
        if (f == 1) image.values[5] ^= 1;                                         // one pixel
        if (f == 2) for (auto& v : image.values) v = (v + 1) & most;               // every pixel
        if (f == 4) for (std::size_t i = 0; i < image.values.size(); i += 3) image.values[i] = 0;
        if (f == 5) for (std::int32_t y = 0; y < height; ++y) image.values[static_cast<std::size_t>(y * width)] = most;
        list.push_back(image);  // f 3 and 6: the frame before again
    }
    return list;
}

TEST_F(AnimSave, EveryFrameLoadsBackAsSaved) {
    for (const auto& [width, height, bits] : {std::tuple{37, 21, 3}, std::tuple{64, 300, 8}, std::tuple{320, 9, 1}}) {
        SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height) + " at " + std::to_string(bits));
        const std::vector<TestImage> list = frames(width, height, bits);
        for (std::size_t f = 0; f < list.size(); ++f)
            ASSERT_EQ(saveFrame(list[f], f == 0 ? FLT_ANIM_FIRST : FLT_ANIM_APPEND), FLT_SUCCESS) << "frame " << f + 1;
        const Bytes file = readFile(path_);
        EXPECT_EQ(std::string(file.begin(), file.begin() + 4), "FORM");
        EXPECT_EQ(std::string(file.begin() + 8, file.begin() + 12), "ANIM");
        EXPECT_EQ(static_cast<std::size_t>(file[4] << 24 | file[5] << 16 | file[6] << 8 | file[7]), file.size() - 8);
        EXPECT_EQ(infoFor(path_, 1).info.pageCount, static_cast<std::int32_t>(list.size()));
        for (std::size_t f = 0; f < list.size(); ++f)
            EXPECT_EQ(pageDiffers(path_, static_cast<std::uint32_t>(f + 1), list[f]), "") << "frame " << f + 1;
        // ffmpeg shows the same frames.
        const std::string raw = tempPath("frames.raw");
        const std::string command = "ffmpeg -v error -y -i '" + path_ + "' -fps_mode passthrough -f rawvideo -pix_fmt rgb24 '" +
                                    raw + "'";
        ASSERT_EQ(std::system(command.c_str()), 0);
        const Bytes shown = readFile(raw);
        const std::size_t frameBytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3;
        ASSERT_EQ(shown.size(), frameBytes * list.size());
        for (std::size_t f = 0; f < list.size(); ++f) {
            std::size_t wrong = 0;
            for (std::size_t i = 0; i < frameBytes / 3; ++i) {
                const Rgb want = colourOf(list[f], i);
                const std::uint8_t* got = &shown[f * frameBytes + 3 * i];
                wrong += got[0] != want.r || got[1] != want.g || got[2] != want.b;
            }
            EXPECT_EQ(wrong, 0u) << "ffmpeg's frame " << f + 1;
        }
    }
}

// Frames handed in one call make the file that one call a frame makes,
// byte for byte, from a new animation and from one appended to; an answer
// that is neither 0 nor 1, or a frame of another shape, ends the call with
// the frames before it whole; a host whose record ends before the frames'
// field gets one frame a call.
TEST_F(AnimSave, FramesGivenInOneCallAreTheFramesSavedOneByOne) {
    const std::vector<TestImage> list = frames(37, 21, 3);
    for (std::size_t f = 0; f < list.size(); ++f)
        ASSERT_EQ(saveFrame(list[f], f == 0 ? FLT_ANIM_FIRST : FLT_ANIM_APPEND), FLT_SUCCESS);
    const Bytes oneByOne = readFile(path_);

    FrameFeed all;
    ASSERT_EQ(saveInOneCall(list, 0, FLT_ANIM_FIRST, all), FLT_SUCCESS);
    EXPECT_EQ(readFile(path_), oneByOne);
    EXPECT_EQ(all.asked, (std::vector<std::uint32_t>{2, 3, 4, 5, 6, 7, 8}));

    ASSERT_EQ(saveFrame(list[0], FLT_ANIM_FIRST), FLT_SUCCESS);
    ASSERT_EQ(saveFrame(list[1], FLT_ANIM_APPEND), FLT_SUCCESS);
    FrameFeed rest;
    ASSERT_EQ(saveInOneCall(list, 2, FLT_ANIM_APPEND, rest), FLT_SUCCESS);
    EXPECT_EQ(readFile(path_), oneByOne);
    EXPECT_EQ(rest.asked.front(), 4u);

    FrameFeed stopped;
    stopped.stopAt = 4;
    stopped.answer = -1234;
    EXPECT_EQ(saveInOneCall(list, 0, FLT_ANIM_FIRST, stopped), -1234);
    EXPECT_EQ(infoFor(path_, 1).info.pageCount, 3);
    for (std::uint32_t f = 1; f <= 3; ++f) EXPECT_EQ(pageDiffers(path_, f, list[f - 1]), "") << "frame " << f;

    std::vector<TestImage> wider = list;
    wider[2] = testImage(38, 21, 3, 900);
    FrameFeed shapes;
    EXPECT_EQ(saveInOneCall(wider, 0, FLT_ANIM_FIRST, shapes), FLT_ERR_UNSUPPORTED);
    EXPECT_EQ(infoFor(path_, 1).info.pageCount, 2);
    EXPECT_EQ(pageDiffers(path_, 2, list[1]), "");
    const Bytes cut = readFile(path_);
    EXPECT_EQ(static_cast<std::size_t>(cut[4] << 24 | cut[5] << 16 | cut[6] << 8 | cut[7]), cut.size() - 8);

    FrameFeed unseen;
    ASSERT_EQ(saveInOneCall(list, 0, FLT_ANIM_FIRST, unseen, static_cast<std::uint32_t>(offsetof(FltExtension, frames))),
              FLT_SUCCESS);
    EXPECT_TRUE(unseen.asked.empty());
    EXPECT_EQ(infoFor(path_, 1).info.pageCount, 1);
}

// A save of seven frames in one call with an allocation, read, seek or
// write failing at each of its kernel calls in turn: success exactly when
// the file is the whole animation; a failure in frame k leaves the k - 1
// frames before it, byte for byte the file those frames make; nothing is
// left allocated or open.
TEST_F(AnimSave, AFaultAtAnyCallOfAManyFrameSaveKeepsTheFramesBeforeIt) {
    const std::vector<TestImage> list = frames(37, 21, 3);
    std::vector<Bytes> prefixes(1);
    for (std::size_t f = 0; f < list.size(); ++f) {
        ASSERT_EQ(saveFrame(list[f], f == 0 ? FLT_ANIM_FIRST : FLT_ANIM_APPEND), FLT_SUCCESS);
        prefixes.push_back(readFile(path_));
    }
    kctlReset();
    FrameFeed clean;
    ASSERT_EQ(saveInOneCall(list, 0, FLT_ANIM_FIRST, clean), FLT_SUCCESS);
    ASSERT_EQ(readFile(path_), prefixes.back());
    std::int32_t calls[KCTL_SERVICE_COUNT];
    for (int service = 0; service < KCTL_SERVICE_COUNT; ++service) calls[service] = kctlCalls(service);
    int runs = 0, failed = 0;
    for (const KctlService service : {KCTL_ALLOC, KCTL_READ, KCTL_SEEK, KCTL_WRITE}) {
        for (std::int32_t nth = 1; nth <= calls[service]; ++nth) {
            SCOPED_TRACE("service " + std::to_string(service) + ", call " + std::to_string(nth));
            std::remove(path_.c_str());
            kctlReset();
            const std::int32_t blocks = kctlLiveBlocks(), handles = kctlOpenHandles();
            kctlFailNth(service, nth);
            FrameFeed feed;
            const std::int32_t result = saveInOneCall(list, 0, FLT_ANIM_FIRST, feed);
            kctlReset();
            ++runs;
            EXPECT_EQ(kctlLiveBlocks(), blocks);
            EXPECT_EQ(kctlOpenHandles(), handles);
            const Bytes after = readFile(path_);
            if (result == FLT_SUCCESS) {
                EXPECT_EQ(after, prefixes.back());
                continue;
            }
            ++failed;
            EXPECT_NE(after, prefixes.back());
            // Frame 1 fails as any new single image does; a later frame
            // leaves the frames before it.
            if (!feed.asked.empty()) {
                EXPECT_EQ(after, prefixes[feed.asked.back() - 1]) << "result " << result;
            }
        }
    }
    EXPECT_GT(failed, runs / 2) << "most faults must be noticed";
}

TEST_F(AnimSave, AnUnchangedFrameIsADeltaOfNothing) {
    const TestImage image = testImage(100, 50, 4, 910);
    ASSERT_EQ(saveFrame(image, FLT_ANIM_FIRST), FLT_SUCCESS);
    const std::size_t first = readFile(path_).size();
    ASSERT_EQ(saveFrame(image, FLT_ANIM_APPEND, 7), FLT_SUCCESS);
    const Bytes file = readFile(path_);
    // FORM ILBM { ANHD 40, DLTA of the 16 plane pointers, all 0 }.
    ASSERT_EQ(file.size(), first + 12 + 48 + 8 + 64);
    const std::size_t anhd = first + 20;
    EXPECT_EQ(std::string(file.begin() + static_cast<std::ptrdiff_t>(anhd - 8),
                          file.begin() + static_cast<std::ptrdiff_t>(anhd - 4)), "ANHD");
    EXPECT_EQ(file[anhd], 5);       // method 5
    EXPECT_EQ(file[anhd + 17], 7);  // its time, in 1/60 s
    EXPECT_EQ(file[anhd + 18], 0);  // two frames back
    for (std::size_t i = anhd + 48; i < file.size(); ++i) EXPECT_EQ(file[i], 0) << i;
}

TEST_F(AnimSave, AFrameThatCannotBeAppendedLeavesTheFileAsItWas) {
    const TestImage image = testImage(40, 20, 4, 920);
    ASSERT_EQ(saveFrame(image, FLT_ANIM_FIRST), FLT_SUCCESS);
    ASSERT_EQ(saveFrame(testImage(40, 20, 4, 921), FLT_ANIM_APPEND), FLT_SUCCESS);
    const Bytes before = readFile(path_);
    EXPECT_EQ(saveFrame(testImage(41, 20, 4, 922), FLT_ANIM_APPEND), FLT_ERR_UNSUPPORTED) << "another width";
    EXPECT_EQ(saveFrame(testImage(40, 20, 5, 923), FLT_ANIM_APPEND), FLT_ERR_UNSUPPORTED) << "another depth";
    EXPECT_EQ(saveFrame(testImage(40, 20, 24, 924), FLT_ANIM_APPEND), FLT_ERR_UNSUPPORTED) << "24 bits";
    EXPECT_EQ(readFile(path_), before);

    // The host stops the frame half way: cut back to what it was.
    HostBitmap bitmap = makeBitmap(40, 20, 4, testImage(40, 20, 4, 925).values);
    TestHost host;
    host.colors = image.colors;
    host.failConvertAtRow = 10;
    host.convertAnswer = 0;
    extras_.animFrame = FLT_ANIM_APPEND;
    SaveOptions options;
    options.extension = &extension_;
    EXPECT_EQ(saveBitmap(path_, bitmap, host, options), 0);
    EXPECT_EQ(readFile(path_), before);

    // A file that is no animation of the module's is not appended to.
    ASSERT_EQ(saveImage(path_, image), FLT_SUCCESS);
    const Bytes still = readFile(path_);
    EXPECT_EQ(saveFrame(image, FLT_ANIM_APPEND), FLT_ERR_BAD_FORMAT);
    EXPECT_EQ(readFile(path_), still);
}

}  // namespace
}  // namespace ilbmtest
