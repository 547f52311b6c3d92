// The vertical delta methods of animation frames, on frames held in
// memory: stated pictures, round trips through the test encoder, and
// damaged deltas that must be refused without a write outside the frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/result_codes.h"
#include "ilbm/read/anim/anim_header.h"
#include "ilbm/read/anim/frame_store.h"
#include "host/kernel_services.h"
#include "ilbm/read/anim/vertical_delta.h"
#include "tests/support/anim_builder.h"

namespace {

using ilbmtest::Bytes;
using ilbmtest::DeltaGeometry;

ilbm::AnimHeader header(int method, std::uint32_t bits) {
    ilbm::AnimHeader h{};
    h.operation = method;
    h.bits = bits;
    return h;
}

// Applies `delta` to `frame` held in a block of exactly its size, so that
// the sanitizer builds see any write outside it.
std::int32_t apply(int method, std::uint32_t bits, const DeltaGeometry& g, Bytes& frame, const Bytes& delta) {
    ilbm::PlanarFrame f{frame.data(), static_cast<std::int32_t>(g.planes), static_cast<std::int32_t>(g.planeRowBytes),
                        static_cast<std::int32_t>(g.height)};
    const Bytes exact = delta;  // its own block: reads past it are seen too
    return ilbm::applyVerticalDelta(header(method, bits), exact.data(), static_cast<std::int32_t>(exact.size()), f);
}

Bytes be(std::initializer_list<std::uint32_t> bytes) {
    Bytes out;
    for (std::uint32_t b : bytes) out.push_back(static_cast<std::uint8_t>(b));
    return out;
}

struct StatedCase {
    std::string name;
    int method;
    std::uint32_t bits;
    DeltaGeometry geometry;
    Bytes before;
    Bytes delta;
    Bytes after;
};

// Hand-made deltas and the frame bytes they give. One plane of two bytes
// (16 pixels) per row unless the geometry says otherwise.
std::vector<StatedCase> statedCases() {
    std::vector<StatedCase> cases;
    // Method 5, column 0: skip 1 row, two literal bytes; column 1: a run
    // of 3 of 0x5A from row 0.
    const Bytes m5Lists = be({2, 0x01, 0x82, 0xFF, 0x0F, /*col 1*/ 1, 0x00, 3, 0x5A});
    cases.push_back({"byte vertical, set", 5, 0, {1, 2, 4}, Bytes(8, 0x11),
                     ilbmtest::deltaWithPointers({64}, m5Lists),
                     be({0x11, 0x5A, 0xFF, 0x5A, 0x0F, 0x5A, 0x11, 0x11})});
    cases.push_back({"byte vertical, XOR", 5, ilbmtest::ANHD_XOR_BIT, {1, 2, 4}, Bytes(8, 0x11),
                     ilbmtest::deltaWithPointers({64}, m5Lists),
                     be({0x11, 0x4B, 0xEE, 0x4B, 0x1E, 0x4B, 0x11, 0x11})});
    // Two planes: plane 0 unchanged (pointer 0), plane 1 column 0 row 1.
    cases.push_back({"byte vertical, second plane only", 5, 0, {2, 2, 2}, Bytes(8, 0),
                     ilbmtest::deltaWithPointers({0, 64}, be({2, 0x01, 0x81, 0xC3, 0})),
                     be({0, 0, 0, 0, 0, 0, 0xC3, 0})});
    // Method 7, words: ops count 1, a run of 3 (op 0, count 3); the value
    // 0xABCD from the data list.
    cases.push_back({"short vertical", 7, 0, {1, 2, 3}, Bytes(6, 0),
                     ilbmtest::deltaWithPointers({64, 0, 0, 0, 0, 0, 0, 0, 68}, be({1, 0x00, 3, 0, 0xAB, 0xCD})),
                     be({0xAB, 0xCD, 0xAB, 0xCD, 0xAB, 0xCD})});
    // Method 7, long words over 48 pixels: a long column (skip 1, one
    // literal) and a closing word column (one literal at row 0).
    cases.push_back({"long vertical with a word column", 7, ilbmtest::ANHD_LONG, {1, 6, 2}, Bytes(12, 0),
                     ilbmtest::deltaWithPointers({64, 0, 0, 0, 0, 0, 0, 0, 70},
                                                 be({2, 0x01, 0x81, 1, 0x81, 0, 1, 2, 3, 4, 9, 8})),
                     be({0, 0, 0, 0, 9, 8, 1, 2, 3, 4, 0, 0})});
    // Method 8, words: count 2; literal of 1 word; run of 2 of 0x0102.
    cases.push_back({"word vertical", 8, 0, {1, 2, 3}, Bytes(6, 0xFF),
                     ilbmtest::deltaWithPointers(
                         {64}, be({0, 2, 0x80, 0x01, 0x12, 0x34, 0x00, 0x00, 0x00, 0x02, 0x01, 0x02})),
                     be({0x12, 0x34, 0x01, 0x02, 0x01, 0x02})});
    // Method 8, long words with XOR: count 2; skip 1 row; one literal,
    // XOR-ed into row 1.
    cases.push_back({"long vertical, one list, XOR", 8, ilbmtest::ANHD_LONG | ilbmtest::ANHD_XOR_BIT, {1, 4, 2},
                     Bytes(8, 0x0F),
                     ilbmtest::deltaWithPointers({64}, be({0, 0, 0, 2, 0, 0, 0, 1, 0x80, 0, 0, 1, 0xF0, 0xF0, 0xF0, 0xF0})),
                     be({0x0F, 0x0F, 0x0F, 0x0F, 0xFF, 0xFF, 0xFF, 0xFF})});
    return cases;
}

TEST(AnimDelta, StatedDeltasGiveTheirPictures) {
    for (const StatedCase& c : statedCases()) {
        SCOPED_TRACE(c.name);
        Bytes frame = c.before;
        ASSERT_EQ(apply(c.method, c.bits, c.geometry, frame, c.delta), ilbm::FLT_SUCCESS);
        EXPECT_EQ(frame, c.after);
    }
}

struct Method {
    int method;
    std::uint32_t bits;
};

const Method kMethods[] = {{5, 0}, {5, ilbmtest::ANHD_XOR_BIT}, {7, 0}, {7, ilbmtest::ANHD_LONG},
                           {7, ilbmtest::ANHD_LONG | ilbmtest::ANHD_XOR_BIT}, {8, 0}, {8, ilbmtest::ANHD_LONG},
                           {8, ilbmtest::ANHD_XOR_BIT}};

// Random pictures that change in patches (runs, literals, long skips):
// the encoded delta turns the first into the second, every method.
TEST(AnimDelta, EncodedDeltasRoundTrip) {
    std::mt19937 random(17);
    for (const Method& m : kMethods) {
        for (std::uint32_t planes : {1u, 3u, 8u}) {
            // 80 pixels: 10 bytes a plane row, so long words end in a word column.
            const DeltaGeometry g{planes, 10, 37};
            Bytes before(static_cast<std::size_t>(planes) * 10 * 37);
            for (auto& b : before) b = static_cast<std::uint8_t>(random());
            Bytes after = before;
            for (std::size_t i = 0; i < after.size(); ++i) {
                const unsigned pick = random() % 8;
                if (pick == 0) after[i] = static_cast<std::uint8_t>(random());
                if (pick == 1) after[i] = 0x77;
            }
            SCOPED_TRACE("method " + std::to_string(m.method) + " bits " + std::to_string(m.bits) + " planes " +
                         std::to_string(planes));
            const Bytes delta = ilbmtest::verticalDelta(m.method, m.bits, g, before, after);
            Bytes frame = before;
            ASSERT_EQ(apply(m.method, m.bits, g, frame, delta), ilbm::FLT_SUCCESS);
            EXPECT_EQ(frame, after);
        }
    }
}

// Every cut of a good delta is refused or applied, never read or written
// outside (the sanitizer builds see that); a cut inside the op lists is
// refused.
TEST(AnimDelta, CutDeltasAreRefused) {
    std::mt19937 random(5);
    for (const Method& m : kMethods) {
        const DeltaGeometry g{2, 6, 9};
        Bytes before(2 * 6 * 9, 0), after(2 * 6 * 9);
        for (auto& b : after) b = static_cast<std::uint8_t>(random() % 3 == 0 ? random() : 0);
        const Bytes delta = ilbmtest::verticalDelta(m.method, m.bits, g, before, after);
        for (std::size_t cut = 0; cut < delta.size(); ++cut) {
            Bytes frame = before;
            const Bytes shorter(delta.begin(), delta.begin() + static_cast<std::ptrdiff_t>(cut));
            const std::int32_t result = apply(m.method, m.bits, g, frame, shorter);
            // Only a cut in the closing pad byte of a list can still apply.
            if (result != ilbm::FLT_SUCCESS || cut < 64) {
                EXPECT_EQ(result, ilbm::FLT_ERR_BAD_FORMAT) << "cut " << cut;
            }
        }
    }
}

struct DamageCase {
    std::string name;
    int method;
    Bytes delta;
};

TEST(AnimDelta, OffsetsAndCountsPastThePictureAreRefused) {
    // One plane, 2 bytes a row, 4 rows.
    const DeltaGeometry g{1, 2, 4};
    const std::vector<DamageCase> cases = {
        {"pointer past the delta", 5, ilbmtest::deltaWithPointers({200}, be({1, 0x81, 7, 0}))},
        {"skip past the last row", 5, ilbmtest::deltaWithPointers({64}, be({1, 5, 0}))},
        {"literal past the last row", 5, ilbmtest::deltaWithPointers({64}, be({2, 2, 0x83, 1, 2, 3, 0}))},
        {"run past the last row", 5, ilbmtest::deltaWithPointers({64}, be({1, 0, 5, 9, 0}))},
        {"op count beyond the list", 5, ilbmtest::deltaWithPointers({64}, be({9, 1, 1}))},
        {"data pointer past the delta", 7, ilbmtest::deltaWithPointers({64, 0, 0, 0, 0, 0, 0, 0, 999}, be({1, 0x81}))},
        {"run of words past the last row", 8,
         ilbmtest::deltaWithPointers({64}, be({0, 1, 0, 0, 0, 5, 0xAA, 0xBB}))},
        {"pointer table cut short", 5, be({0, 0, 0})},
    };
    for (const DamageCase& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes frame(8, 0);
        EXPECT_EQ(apply(c.method, 0, g, frame, c.delta), ilbm::FLT_ERR_BAD_FORMAT);
    }
}

TEST(AnimDelta, OtherMethodsAndTooManyPlanesAreUnsupported) {
    const Bytes delta = ilbmtest::deltaWithPointers({}, {});
    for (int method : {1, 2, 3, 4, 6, 74, 255}) {
        Bytes frame(8, 0);
        EXPECT_EQ(apply(method, 0, {1, 2, 4}, frame, delta), ilbm::FLT_ERR_UNSUPPORTED) << method;
    }
    Bytes deep(9 * 2, 0);
    EXPECT_EQ(apply(7, 0, {9, 2, 1}, deep, delta), ilbm::FLT_ERR_UNSUPPORTED);
    EXPECT_EQ(apply(8, 0, {9, 2, 1}, deep, delta), ilbm::FLT_ERR_UNSUPPORTED);
    Bytes deeper(17 * 2, 0);
    EXPECT_EQ(apply(5, 0, {17, 2, 1}, deeper, delta), ilbm::FLT_ERR_UNSUPPORTED);
}

TEST(AnimHeader, FieldsAndTheFrameADeltaChanges) {
    Bytes data = ilbmtest::anhdData(5, 0x3, 1);
    ilbm::AnimHeader h{};
    ASSERT_EQ(ilbm::parseAnimHeader(data.data(), static_cast<std::int32_t>(data.size()), h), ilbm::FLT_SUCCESS);
    EXPECT_EQ(h.operation, 5);
    EXPECT_EQ(h.bits, 0x3u);
    EXPECT_EQ(h.interleave, 1);
    EXPECT_EQ(h.relTime, 1u);
    EXPECT_EQ(ilbm::parseAnimHeader(data.data(), ilbm::ANHD_MIN_LENGTH - 1, h), ilbm::FLT_ERR_BAD_FORMAT);

    // Interleave 0 is two back; while that frame does not exist, frame 1.
    h.interleave = 0;
    EXPECT_EQ(ilbm::frameDistance(h), 2);
    struct Pick {
        std::int32_t frame, distance, base;
    };
    for (const Pick& p : {Pick{2, 2, 1}, Pick{3, 2, 1}, Pick{4, 2, 2}, Pick{9, 2, 7}, Pick{2, 1, 1}, Pick{5, 1, 4},
                          Pick{3, 5, 1}, Pick{6, 5, 1}, Pick{7, 5, 2}})
        EXPECT_EQ(ilbm::deltaBaseFrame(p.frame, p.distance), p.base) << p.frame << " " << p.distance;
}

}  // namespace

namespace {

// Frames as 8-byte fingerprints: a frame's is its base's mixed with its
// number, so a slot that held the wrong base shows at once.
std::uint64_t mix(std::uint64_t base, std::int32_t frame) {
    return (base ^ static_cast<std::uint64_t>(frame)) * 0x9E3779B97F4A7C15ull + 1;
}

// Makes frame k in the store as the decoder does: the plan's chain from a
// whole BODY or a kept frame, each frame mixed in. False when the slot does
// not end up holding frame k's fingerprint.
bool makeModelFrame(ilbm::FrameStore& store, ilbm::FrameIndex& index, std::int32_t k,
                    const std::vector<std::uint64_t>& model, std::int32_t& decoded) {
    if (ilbm::findFrame(store, k) >= 0) return true;
    const ilbm::FramePlan plan = ilbm::planFrame(store, index, k);
    if (plan.code != ilbm::FLT_SUCCESS) return false;
    std::int32_t slot = -1;
    if (ilbm::takeSlot(store, slot) != ilbm::FLT_SUCCESS) return false;
    std::uint64_t held = 0;
    if (!plan.fromBody) std::memcpy(&held, store.slots[plan.anchorSlot], 8);
    for (std::int32_t at = plan.first;; at = ilbm::frameEntry(index, at).chainNext) {
        held = ilbm::frameEntry(index, at).base == 0 ? mix(0, at) : mix(held, at);
        ++decoded;
        if (at == k) break;
    }
    std::memcpy(store.slots[slot], &held, 8);
    ilbm::holdFrame(store, slot, k);
    return held == model[k];
}

TEST(FrameStore, EveryFrameIsMadeFromItsChainWhateverTheStoreKeeps) {
    std::mt19937 random(3);
    for (int round = 0; round < 200; ++round) {
        const std::int32_t frames = 1 + static_cast<std::int32_t>(random() % 40);
        ilbm::FrameIndex index{};
        std::vector<std::uint64_t> model(frames + 1);
        std::int32_t maxDistance = 1;
        for (std::int32_t k = 1; k <= frames; ++k) {
            const std::int32_t distance = round % 4 == 0 ? 2 : 1 + static_cast<std::int32_t>(random() % 6);
            // Frame 1, and now and then a later one, is a whole BODY.
            const bool body = k == 1 || random() % 9 == 0;
            const std::int32_t base = body ? 0 : ilbm::deltaBaseFrame(k, distance);
            if (!body) maxDistance = std::max(maxDistance, k - base);
            ASSERT_EQ(ilbm::appendFrame(index, ilbm::FrameEntry{0, 0, base, ilbm::FLT_SUCCESS, 0}), ilbm::FLT_SUCCESS);
            model[k] = body ? mix(0, k) : mix(model[base], k);
        }
        // In order, with the store allowed as many as the deltas reach:
        // each frame is decoded once.
        ilbm::FrameStore store{};
        ilbm::beginFrameStore(store, 8);
        ilbm::allowFrameSlots(store, maxDistance);
        std::int32_t decoded = 0;
        for (std::int32_t k = 1; k <= frames; ++k)
            ASSERT_TRUE(makeModelFrame(store, index, k, model, decoded)) << "round " << round << " frame " << k;
        EXPECT_EQ(decoded, frames) << "round " << round;
        EXPECT_LE(store.used, std::min(frames, maxDistance));
        ilbm::releaseFrameStore(store);
        // One slot, pages in any order: each from its chain alone.
        for (std::int32_t k = frames; k >= 1; k -= 3) {
            ilbm::beginFrameStore(store, 8);
            std::int32_t chain = 0;
            ASSERT_TRUE(makeModelFrame(store, index, k, model, chain)) << "round " << round << " page " << k;
            EXPECT_EQ(store.used, 1);
            EXPECT_LE(chain, k);
            ilbm::releaseFrameStore(store);
        }
        ilbm::releaseFrameIndex(index);
    }
}

}  // namespace
