// The stand-in kernel's file services against a plain model of a file
// (its bytes and one position per handle): random reads, seeks, writes and
// cuts through two handles of one file, so buffered reads must always see
// what was written and positions must stay exact; the same through plain
// handles (kctlPlainReads).
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "host/kernel_services.h"
#include "kernel/kernel_control.h"
#include "tests/support/ilbm_builder.h"

namespace {

using ilbmtest::Bytes;

struct Model {
    Bytes bytes;
    std::int64_t position[2] = {0, 0};
};

// `plain`: both handles opened under kctlPlainReads, each service one
// platform call.
void expectServicesMatchTheModel(bool plain, unsigned seed) {
    std::mt19937 rng(seed);
    Model model;
    model.bytes.resize(700000);
    for (auto& b : model.bytes) b = static_cast<std::uint8_t>(rng());
    const std::string path = ilbmtest::writeTemp(model.bytes, "kernel.bin");
    // One handle as the module opens files, one with translation (which
    // changes nothing on this platform but takes the kernel's other road).
    kctlPlainReads(plain ? 1 : 0);
    const std::int32_t handles[2] = {
        krnOpen(path.c_str(), KRN_O_UNTRANSLATED | KRN_O_READWRITE, KRN_PERM_READ | KRN_PERM_WRITE),
        krnOpen(path.c_str(), KRN_O_READWRITE, KRN_PERM_READ | KRN_PERM_WRITE)};
    kctlPlainReads(0);
    ASSERT_GE(handles[0], 0);
    ASSERT_GE(handles[1], 0);

    for (int step = 0; step < 4000; ++step) {
        const int h = static_cast<int>(rng() % 2);
        std::int64_t& position = model.position[h];
        const auto size = static_cast<std::int64_t>(model.bytes.size());
        const unsigned op = rng() % 10;
        // Sizes around the kernel's buffer as well as small ones.
        const auto count = static_cast<std::int32_t>(rng() % 4 == 0 ? rng() % 400000 : rng() % 3000);
        if (op < 5) {
            Bytes got(static_cast<std::size_t>(count) + 1, 0xEE);
            const std::int32_t n = krnRead(handles[h], got.data(), count);
            const std::int64_t expected = std::max<std::int64_t>(0, std::min<std::int64_t>(count, size - position));
            ASSERT_EQ(n, expected) << "step " << step;
            ASSERT_TRUE(std::equal(got.begin(), got.begin() + n, model.bytes.begin() + position)) << "step " << step;
            ASSERT_EQ(got[static_cast<std::size_t>(n)], 0xEE) << "read past the count";
            position += n;
        } else if (op < 8) {
            const std::int32_t origin = static_cast<std::int32_t>(rng() % 3);
            const std::int64_t base = origin == KRN_SEEK_SET ? 0 : origin == KRN_SEEK_CUR ? position : size;
            const auto offset = static_cast<std::int32_t>(static_cast<std::int64_t>(rng() % 500000) - base / 2 -
                                                          (origin == KRN_SEEK_SET ? 0 : 50000));
            const std::int64_t target = base + offset;
            const std::int32_t result = krnSeek(handles[h], offset, origin);
            if (target < 0) {
                ASSERT_EQ(result, -1) << "step " << step;
            } else {
                ASSERT_EQ(result, target) << "step " << step;
                position = target;
            }
        } else if (op == 8) {
            Bytes data(static_cast<std::size_t>(count % 5000));
            for (auto& b : data) b = static_cast<std::uint8_t>(rng());
            ASSERT_EQ(krnWrite(handles[h], data.data(), static_cast<std::int32_t>(data.size())),
                      static_cast<std::int32_t>(data.size()));
            if (!data.empty()) {
                if (position + static_cast<std::int64_t>(data.size()) > size) {
                    model.bytes.resize(static_cast<std::size_t>(position) + data.size(), 0);
                }
                std::copy(data.begin(), data.end(), model.bytes.begin() + position);
                position += static_cast<std::int64_t>(data.size());
            }
        } else if (rng() % 8 == 0) {
            ASSERT_EQ(krnWrite(handles[h], nullptr, 0), 0);
            model.bytes.resize(static_cast<std::size_t>(position), 0);
        }
    }
    krnClose(handles[0]);
    krnClose(handles[1]);
    EXPECT_EQ(ilbmtest::readFile(path), model.bytes);
}

TEST(KernelFiles, ReadsSeeksWritesAndCutsMatchAPlainFile) { expectServicesMatchTheModel(false, 5); }

TEST(KernelFiles, PlainHandlesMatchAPlainFileToo) { expectServicesMatchTheModel(true, 6); }

TEST(KernelFiles, FaultsCountEveryCallAndClosedHandlesAreRefused) {
    const std::string path = ilbmtest::writeTemp(Bytes(100, 7), "faults.bin");
    const std::int32_t file = krnOpen(path.c_str(), KRN_O_UNTRANSLATED, KRN_PERM_READ);
    ASSERT_GE(file, 0);
    kctlReset();
    std::uint8_t buffer[10];
    ASSERT_EQ(krnRead(file, buffer, 10), 10);
    kctlFailNth(KCTL_READ, 2);
    EXPECT_EQ(krnRead(file, buffer, 10), 10);  // served from the buffer, but counted
    EXPECT_EQ(krnRead(file, buffer, 10), -1);
    EXPECT_EQ(kctlCalls(KCTL_READ), 3);
    kctlFailNth(KCTL_SEEK, 1);
    EXPECT_EQ(krnSeek(file, 0, KRN_SEEK_CUR), -1);
    EXPECT_EQ(krnSeek(file, 0, KRN_SEEK_CUR), 20);
    EXPECT_EQ(krnSeek(file, 0, KRN_SEEK_END), 100);
    EXPECT_EQ(krnRead(file, buffer, 10), 0);
    EXPECT_EQ(krnSeek(file, 5, 7), -1);
    EXPECT_EQ(krnClose(file), 0);
    EXPECT_EQ(krnRead(file, buffer, 1), -1);
    EXPECT_EQ(krnSeek(file, 0, KRN_SEEK_SET), -1);
    EXPECT_EQ(krnClose(file), -1);
    EXPECT_EQ(krnRead(-5, buffer, 1), -1);
    EXPECT_EQ(krnRead(1 << 20, buffer, 1), -1);
    kctlReset();
}

}  // namespace

namespace {

// What the write controls do, which the write tests rely on: a write that
// lands half (nothing of one byte, no cut for a cut), and answers chosen
// apart from what the write did.
TEST(KernelFiles, WriteControlsLandHalfAndAnswerAsAsked) {
    const std::string path = ilbmtest::writeTemp(Bytes(100, 1), "controls.bin");
    const std::int32_t file = krnOpen(path.c_str(), KRN_O_UNTRANSLATED | KRN_O_READWRITE, KRN_PERM_WRITE);
    ASSERT_GE(file, 0);
    const Bytes ten(10, 9);
    kctlReset();
    kctlShortWriteNth(1);
    EXPECT_EQ(krnWrite(file, ten.data(), 10), 5);
    EXPECT_EQ(krnSeek(file, 0, KRN_SEEK_CUR), 5);
    kctlShortWriteNth(1);
    EXPECT_EQ(krnWrite(file, ten.data(), 1), 0);
    EXPECT_EQ(krnSeek(file, 0, KRN_SEEK_CUR), 5);
    kctlShortWriteNth(1);
    EXPECT_EQ(krnWrite(file, ten.data(), 0), 0);
    EXPECT_EQ(krnSeek(file, 0, KRN_SEEK_END), 100) << "a cut cut short does not happen";

    krnSeek(file, 0, KRN_SEEK_SET);
    kctlWriteAnswer(KCTL_ANSWER_VALUE, -1);
    EXPECT_EQ(krnWrite(file, ten.data(), 10), -1);
    kctlWriteAnswer(KCTL_ANSWER_COUNT_PLUS, 1);
    EXPECT_EQ(krnWrite(file, ten.data(), 10), 11);
    EXPECT_EQ(krnWrite(file, ten.data(), 0), 1);
    EXPECT_EQ(krnSeek(file, 0, KRN_SEEK_END), 20) << "the cut still happened";
    kctlWriteAnswer(KCTL_ANSWER_RANDOM, 1);
    const std::int32_t first = krnWrite(file, ten.data(), 10), second = krnWrite(file, ten.data(), 10);
    EXPECT_NE(first, second);
    EXPECT_NE(first, 10);
    EXPECT_EQ(krnSeek(file, 0, KRN_SEEK_CUR), 40);
    kctlReset();
    EXPECT_EQ(krnWrite(file, ten.data(), 10), 10) << "a reset answers the bytes written again";
    krnClose(file);
    EXPECT_EQ(ilbmtest::readFile(path), Bytes(50, 9));
}

}  // namespace
