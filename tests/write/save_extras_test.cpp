// What a save writes beyond its rows when the host asks through fltSaveEx:
// the CAMG chunk and the colour map it implies, masking 2 and its colour,
// masking 1 and the mask plane from the host's alpha (the same bytes on
// worker threads as inline), the pixel aspect, and the host's chunks after
// the colour map. A record that asks nothing gives the plain file; one that
// cannot be written is refused before the file is touched.
#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <filesystem>
#include <thread>

#include "core/result_codes.h"
#include "ilbm/write/save_workers.h"
#include "kernel/kernel_control.h"
#include "tests/support/save_checks.h"

using namespace ilbm;

namespace ilbmtest {
namespace {

std::uint32_t be32(const Bytes& bytes, std::size_t at) {
    return static_cast<std::uint32_t>(bytes[at]) << 24 | static_cast<std::uint32_t>(bytes[at + 1]) << 16 |
           static_cast<std::uint32_t>(bytes[at + 2]) << 8 | bytes[at + 3];
}

// The chunks of a single FORM, in file order: id, data offset, length.
struct ChunkAt {
    std::string id;
    std::size_t data;
    std::uint32_t length;
};
std::vector<ChunkAt> chunksOf(const Bytes& file) {
    std::vector<ChunkAt> chunks;
    for (std::size_t at = 12; at + 8 <= file.size();) {
        const std::uint32_t length = be32(file, at + 4);
        chunks.push_back({std::string(file.begin() + static_cast<std::ptrdiff_t>(at),
                                      file.begin() + static_cast<std::ptrdiff_t>(at + 4)),
                          at + 8, length});
        at += 8 + length + (length & 1);
    }
    return chunks;
}
const ChunkAt* findChunk(const std::vector<ChunkAt>& chunks, const char* id) {
    for (const ChunkAt& c : chunks)
        if (c.id == id) return &c;
    return nullptr;
}

// Alpha of pixel (x, y): a pattern with transparent runs of every length.
std::uint8_t alphaAt(std::int32_t x, std::int32_t y) {
    return ((x * 7 + y * 3) % 11 < 4 || x == y) ? 0 : static_cast<std::uint8_t>(1 + (x + y) % 255);
}

struct MaskHost {
    std::int32_t nextRow = 0;
    bool outOfOrder = false;
    std::thread::id caller = std::this_thread::get_id();
    bool otherThread = false;
    std::int32_t failAt = -1;
};

std::int32_t HOST_CALL maskRow(void* host, std::int32_t y, std::uint8_t* alpha, std::int32_t width) {
    auto& mask = *static_cast<MaskHost*>(host);
    if (y != mask.nextRow++) mask.outOfOrder = true;
    if (std::this_thread::get_id() != mask.caller) mask.otherThread = true;
    if (y == mask.failAt) return 0;
    for (std::int32_t x = 0; x < width; ++x) alpha[x] = alphaAt(x, y);
    return 1;
}

class SaveExtras : public KernelResources {
protected:
    void TearDown() override {
        chooseSaveWorkers(-1);
        KernelResources::TearDown();
    }

    std::int32_t save(const TestImage& image, const FltSaveExtras& extras, const FltThreads* threads = nullptr) {
        extension_ = {sizeof(FltExtension), FLT_EXTENSION_VERSION, threads, nullptr, &extras, nullptr};
        SaveOptions options;
        options.extension = &extension_;
        std::remove(path_.c_str());
        return saveImage(path_, image, options);
    }

    Bytes saved(const TestImage& image, const FltSaveExtras& extras, const FltThreads* threads = nullptr) {
        EXPECT_EQ(save(image, extras, threads), FLT_SUCCESS);
        return readFile(path_);
    }

    FltExtension extension_{};
    const std::string path_ = tempPath("extras.iff");
};

TEST_F(SaveExtras, ARecordThatAsksNothingGivesThePlainFile) {
    for (const std::int32_t bits : {1, 5, 8, 24}) {
        const TestImage image = testImage(45, 13, bits, 300 + static_cast<std::uint32_t>(bits));
        ASSERT_EQ(saveImage(path_, image), FLT_SUCCESS);
        const Bytes plain = readFile(path_);
        FltSaveExtras nothing{};
        nothing.camg = 0x800;  // values of fields not asked for are not read
        nothing.xAspect = 0;
        EXPECT_EQ(saved(image, nothing), plain) << bits << " bits";
    }
}

TEST_F(SaveExtras, DisplayModesWriteCamgAndTheColourMapTheyUse) {
    struct Case {
        const char* name;
        std::int32_t bits;
        std::uint32_t camg;
        std::uint32_t mapBytes;
    };
    const Case cases[] = {
        {"hires lace", 4, 0x8004, 48}, {"HAM6", 6, 0x800, 48}, {"HAM8", 8, 0x800, 192},
        {"Extra-Half-Brite", 6, 0x80, 192}, {"none at 24 bits", 24, 0x8000, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestImage image = testImage(50, 9, c.bits, 40);
        if (c.camg == 0x80) {  // the upper 32 colours are the halves of the lower
            for (std::size_t i = 0; i < 32; ++i) {
                const HostColorEntry& full = image.colors[i];
                image.colors[i + 32] = {static_cast<std::uint8_t>(full.blue >> 1),
                                        static_cast<std::uint8_t>(full.green >> 1),
                                        static_cast<std::uint8_t>(full.red >> 1), full.unused};
            }
        }
        FltSaveExtras extras{};
        extras.fields = FLT_SAVE_CAMG;
        extras.camg = c.camg;
        const Bytes file = saved(image, extras);
        const auto chunks = chunksOf(file);
        ASSERT_GE(chunks.size(), 3u);
        EXPECT_EQ(chunks[1].id, "CAMG");
        EXPECT_EQ(chunks[1].length, 4u);
        EXPECT_EQ(be32(file, chunks[1].data), c.camg);
        const ChunkAt* cmap = findChunk(chunks, "CMAP");
        EXPECT_EQ(cmap == nullptr ? 0u : cmap->length, c.mapBytes);
        EXPECT_EQ(be32(file, 4), file.size() - 8);
        if ((c.camg & 0x800) == 0) {
            EXPECT_EQ(peerDecodeDiffers(path_, image), "");
        } else {
            EXPECT_EQ(peerComplaints(path_), "");  // HAM rows are the encoder's business
        }
    }
}

TEST_F(SaveExtras, TransparentColourAndAspectGoIntoTheHeader) {
    const TestImage image = testImage(30, 7, 5, 41);
    FltSaveExtras extras{};
    extras.fields = FLT_SAVE_TRANSPARENT | FLT_SAVE_ASPECT;
    extras.transparentColour = 29;
    extras.xAspect = 10;
    extras.yAspect = 11;
    const Bytes file = saved(image, extras);
    EXPECT_EQ(file[20 + 9], 2);  // masking
    EXPECT_EQ(file[20 + 12], 0);
    EXPECT_EQ(file[20 + 13], 29);
    EXPECT_EQ(file[20 + 14], 10);
    EXPECT_EQ(file[20 + 15], 11);
    EXPECT_EQ(pageDiffers(path_, 1, image), "");
    const Ppm ppm = decodeWithIlbmtoppm(path_);
    EXPECT_EQ(ppm.width, 30);
    // The one warning is the one asked for.
    EXPECT_EQ(ppm.complaints, "ilbmtoppm: warning - non-square pixels; to fix do a 'pamscale -yscale 1.1'\n");
}

// The mask as ilbmtoppm reads it from the file, one byte a pixel (1 opaque).
std::vector<std::uint8_t> peerMask(const std::string& path) {
    const std::string mask = tempPath("mask.pbm");
    const std::string command = "ilbmtoppm -maskfile '" + mask + "' '" + path + "' >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) return {};
    const std::string ascii = tempPath("mask.txt");
    if (std::system(("pnmtoplainpnm '" + mask + "' > '" + ascii + "' 2>/dev/null").c_str()) != 0) return {};
    const Bytes text = readFile(ascii);
    std::vector<std::uint8_t> bits;
    std::size_t at = 0, fields = 0;
    while (at < text.size()) {  // "P1", width, height, then 0 and 1 digits
        if (fields < 3) {
            while (at < text.size() && std::isspace(text[at])) ++at;
            while (at < text.size() && !std::isspace(text[at])) ++at;
            ++fields;
            continue;
        }
        if (text[at] == '0' || text[at] == '1') bits.push_back(static_cast<std::uint8_t>(text[at] - '0'));
        ++at;
    }
    return bits;
}

TEST_F(SaveExtras, MaskPlaneFollowsEachRowsPlanesWhereverTheRowsArePacked) {
    // Widths off the plane word; one image large enough for the module's own
    // choice of workers.
    const std::vector<TestImage> images = {testImage(37, 21, 3, 50), testImage(16, 5, 8, 51), testImage(9, 4, 24, 52),
                                           testImage(1100, 1000, 8, 53)};
    for (const TestImage& image : images) {
        SCOPED_TRACE(std::to_string(image.width) + " x " + std::to_string(image.height) + " at " +
                     std::to_string(image.bitsPerPixel));
        MaskHost host;
        FltSaveExtras extras{};
        extras.fields = FLT_SAVE_MASK_PLANE;
        extras.host = &host;
        extras.maskRow = maskRow;
        chooseSaveWorkers(0);
        const Bytes inlineFile = saved(image, extras);
        EXPECT_FALSE(host.outOfOrder);
        EXPECT_EQ(host.nextRow, image.height);
        EXPECT_EQ(inlineFile[20 + 9], 1);
        EXPECT_EQ(pageDiffers(path_, 1, image), "");
        if (image.width < 100) {
            EXPECT_EQ(peerDecodeDiffers(path_, image), "");
            std::vector<std::uint8_t> expected;
            for (std::int32_t y = 0; y < image.height; ++y)
                for (std::int32_t x = 0; x < image.width; ++x) expected.push_back(alphaAt(x, y) != 0 ? 1 : 0);
                    EXPECT_EQ(peerMask(path_), expected);
        }
        for (const auto& [workers, batchRows] : {std::pair{1, 1}, std::pair{3, 4}, std::pair{5, 0}}) {
            chooseSaveWorkers(workers, batchRows);
            MaskHost onWorkers;
            extras.host = &onWorkers;
            EXPECT_TRUE(saved(image, extras) == inlineFile) << workers << " workers, batches of " << batchRows;
            EXPECT_FALSE(onWorkers.outOfOrder);
            EXPECT_FALSE(onWorkers.otherThread) << "the mask source was called off the caller's thread";
        }
        chooseSaveWorkers(-1);
        const FltThreads ownThreads{4, nullptr, nullptr, nullptr};
        MaskHost lent;
        extras.host = &lent;
        EXPECT_TRUE(saved(image, extras, &ownThreads) == inlineFile) << "on lent threads";
        EXPECT_FALSE(lent.otherThread);
    }
}

TEST_F(SaveExtras, AMaskSourceThatAnswersOtherThanOneEndsTheSaveWithItsAnswer) {
    for (const std::int32_t workers : {0, 2}) {
        chooseSaveWorkers(workers, 2);
        MaskHost host;
        host.failAt = 6;
        FltSaveExtras extras{};
        extras.fields = FLT_SAVE_MASK_PLANE;
        extras.host = &host;
        extras.maskRow = maskRow;
        EXPECT_EQ(save(testImage(40, 20, 4, 60), extras), 0) << workers << " workers";
        EXPECT_EQ(host.nextRow, 7);
        EXPECT_EQ(std::filesystem::file_size(path_), 0u) << "a failed save leaves the file as it found it";
    }
}

TEST_F(SaveExtras, HostChunksFollowTheColourMapWithTheirPadBytes) {
    const std::string anno = "made by a test";  // 14 bytes
    const std::string name = "odd";
    const std::uint8_t crng[8] = {0, 0, 0x0A, 0xAA, 0, 1, 4, 9};
    const FltChunk chunks[] = {
        {fltChunkId("ANNO"), static_cast<std::uint32_t>(anno.size()), reinterpret_cast<const std::uint8_t*>(anno.data())},
        {fltChunkId("NAME"), static_cast<std::uint32_t>(name.size()), reinterpret_cast<const std::uint8_t*>(name.data())},
        {fltChunkId("CRNG"), sizeof crng, crng},
        {fltChunkId("DPPS"), 0, nullptr},
    };
    for (const std::int32_t bits : {4, 24}) {
        SCOPED_TRACE(std::to_string(bits) + " bits");
        const TestImage image = testImage(23, 5, bits, 70);
        FltSaveExtras extras{};
        extras.fields = FLT_SAVE_CHUNKS | FLT_SAVE_CAMG;
        extras.camg = 0x4;
        extras.chunks = chunks;
        extras.chunkCount = 4;
        const Bytes file = saved(image, extras);
        const auto found = chunksOf(file);
        std::vector<std::string> ids;
        for (const ChunkAt& c : found) ids.push_back(c.id);
        const std::vector<std::string> expected =
            bits == 24 ? std::vector<std::string>{"BMHD", "CAMG", "ANNO", "NAME", "CRNG", "DPPS", "BODY"}
                       : std::vector<std::string>{"BMHD", "CAMG", "CMAP", "ANNO", "NAME", "CRNG", "DPPS", "BODY"};
        EXPECT_EQ(ids, expected);
        const ChunkAt* named = findChunk(found, "NAME");
        ASSERT_NE(named, nullptr);
        EXPECT_EQ(named->length, 3u);
        EXPECT_EQ(std::string(file.begin() + static_cast<std::ptrdiff_t>(named->data),
                              file.begin() + static_cast<std::ptrdiff_t>(named->data + 4)),
                  std::string("odd\0", 4));
        const ChunkAt* cycling = findChunk(found, "CRNG");
        ASSERT_NE(cycling, nullptr);
        EXPECT_EQ(Bytes(file.begin() + static_cast<std::ptrdiff_t>(cycling->data),
                        file.begin() + static_cast<std::ptrdiff_t>(cycling->data + 8)),
                  Bytes(crng, crng + 8));
        EXPECT_EQ(be32(file, 4), file.size() - 8);
        EXPECT_EQ(pageDiffers(path_, 1, image), "");
        EXPECT_EQ(peerDecodeDiffers(path_, image), "");
    }
}

TEST_F(SaveExtras, RecordsThatCannotBeWrittenAreRefusedBeforeTheFileIsTouched) {
    MaskHost host;
    const FltChunk body{fltChunkId("BODY"), 0, nullptr};
    const FltChunk unprintable{0x41420043u, 0, nullptr};
    const FltChunk noData{fltChunkId("ANNO"), 5, nullptr};
    struct Case {
        const char* name;
        std::int32_t bits;
        FltSaveExtras extras;
    };
    const Case cases[] = {
        {"HAM at 4 planes", 4, {FLT_SAVE_CAMG, 0x800, 0, 0, 0, nullptr, nullptr, nullptr, 0, 0, 0}},
        {"HAM at 24 bits", 24, {FLT_SAVE_CAMG, 0x800, 0, 0, 0, nullptr, nullptr, nullptr, 0, 0, 0}},
        {"EHB at 5 planes", 5, {FLT_SAVE_CAMG, 0x80, 0, 0, 0, nullptr, nullptr, nullptr, 0, 0, 0}},
        {"HAM and EHB", 6, {FLT_SAVE_CAMG, 0x880, 0, 0, 0, nullptr, nullptr, nullptr, 0, 0, 0}},
        {"transparent past the map", 4, {FLT_SAVE_TRANSPARENT, 0, 16, 0, 0, nullptr, nullptr, nullptr, 0, 0, 0}},
        {"transparent past the HAM map", 6,
         {FLT_SAVE_TRANSPARENT | FLT_SAVE_CAMG, 0x800, 16, 0, 0, nullptr, nullptr, nullptr, 0, 0, 0}},
        {"transparent -1", 4, {FLT_SAVE_TRANSPARENT, 0, -1, 0, 0, nullptr, nullptr, nullptr, 0, 0, 0}},
        {"transparent at 24 bits", 24, {FLT_SAVE_TRANSPARENT, 0, 0, 0, 0, nullptr, nullptr, nullptr, 0, 0, 0}},
        {"transparent and a mask plane", 4,
         {FLT_SAVE_TRANSPARENT | FLT_SAVE_MASK_PLANE, 0, 1, 0, 0, &host, maskRow, nullptr, 0, 0, 0}},
        {"mask plane without source", 4, {FLT_SAVE_MASK_PLANE, 0, 0, 0, 0, nullptr, nullptr, nullptr, 0, 0, 0}},
        {"aspect 0", 4, {FLT_SAVE_ASPECT, 0, 0, 0, 1, nullptr, nullptr, nullptr, 0, 0, 0}},
        {"aspect 256", 4, {FLT_SAVE_ASPECT, 0, 0, 1, 256, nullptr, nullptr, nullptr, 0, 0, 0}},
        {"chunks without their list", 4, {FLT_SAVE_CHUNKS, 0, 0, 0, 0, nullptr, nullptr, nullptr, 2, 0, 0}},
        {"a BODY of the host's", 4, {FLT_SAVE_CHUNKS, 0, 0, 0, 0, nullptr, nullptr, &body, 1, 0, 0}},
        {"an unprintable id", 4, {FLT_SAVE_CHUNKS, 0, 0, 0, 0, nullptr, nullptr, &unprintable, 1, 0, 0}},
        {"a chunk without data", 4, {FLT_SAVE_CHUNKS, 0, 0, 0, 0, nullptr, nullptr, &noData, 1, 0, 0}},
    };
    const Bytes before = {'k', 'e', 'e', 'p'};
    for (const Case& c : cases) {
        writeBytes(path_, before);
        extension_ = {sizeof(FltExtension), FLT_EXTENSION_VERSION, nullptr, nullptr, &c.extras, nullptr};
        SaveOptions options;
        options.extension = &extension_;
        EXPECT_EQ(saveImage(path_, testImage(8, 2, c.bits, 80), options), FLT_ERR_UNSUPPORTED) << c.name;
        EXPECT_EQ(readFile(path_), before) << c.name;
    }
}

}  // namespace
}  // namespace ilbmtest
