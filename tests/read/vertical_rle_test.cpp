// Compression 2: the vertical run-length words of the VDAT chunks, one chunk
// a plane, whose words run down each 16-pixel column of the plane.
#include <gtest/gtest.h>

#include "core/result_codes.h"
#include "ilbm/read/vertical_rle.h"
#include "tests/support/host_calls.h"

using namespace ilbm;
using namespace ilbmtest;

namespace {

class VerticalRuns : public KernelResources {};

// A VDAT's data: the command count word, the commands, the data words.
Bytes vdatData(const Bytes& commands, const std::vector<std::uint16_t>& words) {
    Bytes data;
    appendBe16(data, static_cast<std::uint32_t>(commands.size() + 2));
    append(data, commands);
    for (std::uint16_t w : words) appendBe16(data, w);
    return data;
}

// A plane 32 pixels wide (two columns of words) and 2 rows high: plane row
// 0 holds the words of row 0 of columns 0 and 1.
constexpr std::int32_t kRowBytes = 4, kHeight = 2;

std::int32_t decode(const Bytes& data, Bytes& plane) {
    plane.assign(kRowBytes * kHeight, 0xEE);
    return decodeVerticalPlane(data.data(), static_cast<std::int32_t>(data.size()), plane.data(), kRowBytes, kHeight);
}

}  // namespace

TEST_F(VerticalRuns, WordsRunDownEachColumn) {
    const struct {
        const char* name;
        Bytes data;
        Bytes plane;  // row 0, then row 1
    } cases[] = {
        {"-4: four words copied", vdatData({0xFC}, {0x1111, 0x2222, 0x3333, 0x4444}),
         {0x11, 0x11, 0x33, 0x33, 0x22, 0x22, 0x44, 0x44}},
        {"4: one word four times", vdatData({0x04}, {0xABCD}), {0xAB, 0xCD, 0xAB, 0xCD, 0xAB, 0xCD, 0xAB, 0xCD}},
        {"0: a counted copy, 1: a counted repeat", vdatData({0x00, 0x01}, {3, 0x0102, 0x0304, 0x0506, 1, 0x0708}),
         {0x01, 0x02, 0x05, 0x06, 0x03, 0x04, 0x07, 0x08}},
        {"a run past the plane's end stops there", vdatData({0x02, 0x7F}, {0x1234, 0x5678}),
         {0x12, 0x34, 0x56, 0x78, 0x12, 0x34, 0x56, 0x78}},
        // The real files hold commands after their planes are complete.
        {"commands after a full plane are not looked at", vdatData({0x04, 0x00, 0xFC}, {0x0F0F}),
         {0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F}},
    };
    for (const auto& c : cases) {
        Bytes plane;
        ASSERT_EQ(decode(c.data, plane), FLT_SUCCESS) << c.name;
        EXPECT_EQ(plane, c.plane) << c.name;
    }
}

TEST_F(VerticalRuns, DataThatEndBeforeThePlaneAreDamage) {
    const struct {
        const char* name;
        Bytes data;
    } cases[] = {
        {"commands run out", vdatData({0x03}, {0x1111})},
        {"words run out", vdatData({0xFC}, {1, 2, 3})},
        {"a counted copy without its count", vdatData({0x00}, {})},
        {"the command count past the chunk", [] {
             Bytes d = vdatData({0x04}, {0x1111});
             d[1] = 40;
             return d;
         }()},
        {"no command count", {0x00}},
    };
    for (const auto& c : cases) {
        Bytes plane;
        EXPECT_EQ(decode(c.data, plane), FLT_ERR_BAD_FORMAT) << c.name;
    }
}

// A 2-plane image 16 x 2 of compression 2, from its planes' VDAT data.
Bytes verticalImage(const std::vector<Bytes>& bodyChunks, std::uint8_t masking = 0) {
    Bytes body;
    for (const Bytes& c : bodyChunks) append(body, c);
    return form("ILBM", {bmhd(16, 2, 2, masking, 2), cmap({{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}}),
                         chunk("BODY", body)});
}

TEST_F(VerticalRuns, EachPlaneFromItsOwnChunk) {
    // Plane 0: 0xFF00 on both rows; plane 1: 0xF0F0 on row 0, 0 on row 1.
    const Bytes plane0 = chunk("VDAT", vdatData({0x02}, {0xFF00}));
    const Bytes plane1 = chunk("VDAT", vdatData({0xFE}, {0xF0F0, 0x0000}));
    const Bytes other = chunk("XTRA", Bytes(3, 9));  // stepped over, pad byte and all
    for (const Bytes& file : {verticalImage({plane0, plane1}), verticalImage({other, plane0, other, plane1})}) {
        const std::string path = writeTemp(file);
        const InfoResult info = infoFor(path);
        ASSERT_EQ(info.result, FLT_SUCCESS);
        EXPECT_STREQ(info.info.compressionName, "Vertical Run Length");
        const LoadResult load = loadFile(path);
        ASSERT_EQ(load.result, FLT_SUCCESS);
        ASSERT_EQ(load.bands.size(), 2u);
        EXPECT_EQ(load.row(0), (Bytes{0xFF, 0x55, 0xAA, 0x00}));  // 3 3 3 3 1 1 1 1 2 2 2 2 0 0 0 0
        EXPECT_EQ(load.row(1), (Bytes{0x55, 0x55, 0x00, 0x00}));
    }
}

TEST_F(VerticalRuns, FewerChunksThanPlanesAreRefused) {
    const Bytes plane = chunk("VDAT", vdatData({0x02}, {0xFF00}));
    const struct {
        const char* name;
        Bytes file;
    } cases[] = {
        {"one chunk for two planes", verticalImage({plane})},
        {"a mask plane is a plane too", verticalImage({plane, plane}, 1)},
        {"a plane whose words run out", verticalImage({plane, chunk("VDAT", vdatData({0x03}, {}))})},
    };
    for (const auto& c : cases) {
        const std::string path = writeTemp(c.file);
        EXPECT_EQ(infoFor(path).result, FLT_SUCCESS) << c.name;
        const LoadResult load = loadFile(path);
        EXPECT_EQ(load.result, FLT_ERR_BAD_FORMAT) << c.name;
        EXPECT_TRUE(load.bands.empty()) << c.name;
    }
    // Three chunks for two planes and the mask: read, the mask unused.
    EXPECT_EQ(loadFile(writeTemp(verticalImage({plane, plane, plane}, 1))).result, FLT_SUCCESS);
}
