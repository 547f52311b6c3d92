// fltInfoEx and fltLoadEx with load extras: the page's details, the chunks
// beside its pixels and its alpha, for built files whose every byte the
// test knows and for the masked files of the shared corpus (masking 2
// against ffmpeg's alpha, masking 1 against the mask plane itself).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>

#include "host/filter_extension.h"
#include "tests/support/host_calls.h"
#include "tests/support/rgfx_builder.h"

using namespace ilbmtest;

namespace {

struct SeenChunk {
    std::uint32_t id;
    Bytes data;
};

// What a host of the extension sees of one load: the plain bands, the
// details, the chunks and the alpha rows in the order they came.
struct ExtendedLoad {
    LoadResult plain;  // bands and palette as the plain load's helper keeps them
    FltPageDetails details{};
    std::vector<SeenChunk> chunks;
    std::map<std::int32_t, Bytes> alpha;
    std::vector<std::string> order;  // "chunk", "alpha y", "band y"
    int stopChunksAt = -1;           // the chunk sink answers 0 at this chunk
};

struct Job {
    ExtendedLoad* load;
    std::int32_t bytesPerLine;
};

std::int32_t HOST_CALL takeChunk(void* host, std::uint32_t id, const std::uint8_t* data, std::uint32_t length) {
    auto& load = *static_cast<Job*>(host)->load;
    if (static_cast<int>(load.chunks.size()) == load.stopChunksAt) return 0;
    load.chunks.push_back({id, Bytes(data, data + length)});
    load.order.push_back("chunk");
    return 1;
}

std::int32_t HOST_CALL takeAlpha(void* host, std::int32_t y, const std::uint8_t* alpha, std::int32_t width) {
    auto& load = *static_cast<Job*>(host)->load;
    load.alpha[y] = Bytes(alpha, alpha + width);
    load.order.push_back("alpha " + std::to_string(y));
    return 1;
}

std::int32_t HOST_CALL takeBand(HostValue first, BitmapDescriptor*, std::uint8_t* band, std::int32_t flags,
                                std::int32_t firstRow, std::int32_t rows, HostValue) {
    auto& job = *reinterpret_cast<Job*>(first);
    job.load->plain.bands.push_back({flags, firstRow, rows, Bytes(band, band + job.bytesPerLine * rows)});
    job.load->order.push_back("band " + std::to_string(firstRow));
    return 1;
}

FltExtension extensionFor(FltLoadExtras& extras) {
    return FltExtension{sizeof(FltExtension), FLT_EXTENSION_VERSION, nullptr, &extras, nullptr, nullptr};
}

// `recordSize`: the extension record's size as the host gives it.
ExtendedLoad loadExtended(const std::string& path, bool wantChunks = true, bool wantAlpha = true,
                          int stopChunksAt = -1, std::uint32_t recordSize = sizeof(FltExtension)) {
    ExtendedLoad load;
    load.stopChunksAt = stopChunksAt;
    const InfoResult info = infoFor(path);
    Job job{&load, info.result == 1 ? (info.info.width * info.info.bitsPerPixel + 31) / 32 * 4 : 0};
    FltLoadExtras extras{&job, &load.details, wantChunks ? takeChunk : nullptr, wantAlpha ? takeAlpha : nullptr,
                         nullptr};
    FltExtension extension = extensionFor(extras);
    extension.size = recordSize;
    BitmapDescriptor bitmap{};
    LoadRequest request{};
    request.fileName = path.c_str();
    request.bitmap = &bitmap;
    request.callback = takeBand;
    request.callbackFirst = reinterpret_cast<HostValue>(&job);
    request.page = 1;
    load.plain.result = fltLoadEx(&request, &extension);
    if (bitmap.palette != 0) kctlFreePalette(bitmap.palette);
    return load;
}

std::vector<Rgb> grey(std::size_t count) {
    std::vector<Rgb> colours;
    for (std::size_t i = 0; i < count; ++i) colours.push_back({static_cast<std::uint8_t>(i * 16), 0, 0});
    return colours;
}

// The BMHD's fields at their places in a FORM ILBM the builder made (its
// BMHD data start at byte 20).
void setTransparentColour(Bytes& file, std::uint16_t colour) {
    file[32] = static_cast<std::uint8_t>(colour >> 8);
    file[33] = static_cast<std::uint8_t>(colour);
}

class LoadExtension : public KernelResources {};

// Masking 2: alpha 0 exactly where the stored value is the colour, on
// colour-mapped rows of every field width, HAM and a per-line palette
// alike; the rows themselves are those of a plain load.
TEST_F(LoadExtension, TransparentColourGivesAlphaWhereTheStoredValueIsIt) {
    struct Case {
        const char* name;
        std::uint32_t planes;
        std::uint32_t mode;  // CAMG, 0: none
        std::uint16_t colour;
        std::uint8_t compression;
        bool linePalette;
    };
    const Case cases[] = {
        {"1 plane", 1, 0, 1, 0, false},  {"3 planes, packed", 3, 0, 5, 1, false},
        {"5 planes", 5, 0, 17, 0, false}, {"8 planes", 8, 0, 70, 1, false},
        {"HAM6", 6, 0x800, 3, 1, false},  {"4 planes, per-line palette", 4, 0, 2, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Image image = ilbmtest::image(37, 5, c.planes);
        image.masking = 2;
        image.compression = c.compression;
        image.colors = grey(c.mode != 0 ? 16 : std::size_t{1} << c.planes);
        if (c.mode != 0) image.mode = c.mode;
        const std::uint32_t values = 1u << c.planes;
        for (std::size_t i = 0; i < image.pixels.size(); ++i)
            image.pixels[i] = static_cast<std::uint32_t>(i * 7 % values);
        if (c.linePalette) image.extra.push_back(sham({std::vector<std::uint16_t>(16, 0x0F0)}));
        Bytes file = image.file();
        setTransparentColour(file, c.colour);
        const std::string path = writeTemp(file);

        // HAM and per-line palettes decode to RGB: the alpha comes from the
        // values, not the host's rows.
        EXPECT_EQ(infoFor(path).info.bitsPerPixel, c.mode != 0 || c.linePalette ? 24 : std::int32_t(c.planes));
        const ExtendedLoad load = loadExtended(path);
        ASSERT_EQ(load.plain.result, 1);
        EXPECT_EQ(load.details.masking, 2u);
        EXPECT_EQ(load.details.transparentColour, c.colour);
        EXPECT_NE(load.details.fields & FLT_DETAIL_TRANSPARENT, 0u);
        ASSERT_EQ(load.alpha.size(), 5u);
        std::size_t transparent = 0;
        for (std::uint32_t y = 0; y < 5; ++y)
            for (std::uint32_t x = 0; x < 37; ++x) {
                const bool clear = image.pixels[y * 37 + x] == c.colour;
                transparent += clear;
                EXPECT_EQ(load.alpha.at(static_cast<std::int32_t>(y))[x], clear ? 0 : 255) << x << "," << y;
            }
        EXPECT_GT(transparent, 0u);
        const LoadResult plain = loadFile(path);
        ASSERT_EQ(plain.bands.size(), load.plain.bands.size());
        for (std::size_t y = 0; y < plain.bands.size(); ++y)
            EXPECT_EQ(plain.bands[y].data, load.plain.bands[y].data) << "row " << y;
    }
}

// Masking 1: the mask plane's bits are the alpha, plain and packed, also
// under HAM; a host that asks for no alpha gets none and the same rows.
TEST_F(LoadExtension, MaskPlaneGivesAlphaBitForBit) {
    for (const std::uint8_t compression : {0, 1}) {
        for (const std::uint32_t mode : {0u, 0x800u}) {
            SCOPED_TRACE(std::to_string(compression) + " " + std::to_string(mode));
            const std::uint32_t width = 21, height = 4, planes = mode != 0 ? 6 : 3;
            Bytes body;
            std::vector<std::vector<bool>> opaque(height);
            for (std::uint32_t y = 0; y < height; ++y) {
                std::vector<std::uint32_t> values(width);
                for (std::uint32_t x = 0; x < width; ++x) values[x] = (x + y) % 8;
                Bytes row = planarRow(values, planes);
                Bytes mask((width + 15) / 16 * 2, 0);
                for (std::uint32_t x = 0; x < width; ++x) {
                    opaque[y].push_back((x * 3 + y) % 5 < 2);
                    if (opaque[y][x]) mask[x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
                }
                append(row, mask);
                append(body, compression == 0 ? row : packRuns(row));
            }
            std::vector<Bytes> chunks = {bmhd(width, height, planes, 1, compression), cmap(grey(16))};
            if (mode != 0) chunks.push_back(camg(mode));
            chunks.push_back(chunk("BODY", body));
            const std::string path = writeTemp(form("ILBM", chunks));

            const ExtendedLoad load = loadExtended(path);
            ASSERT_EQ(load.plain.result, 1);
            EXPECT_NE(load.details.fields & FLT_DETAIL_MASK_PLANE, 0u);
            ASSERT_EQ(load.alpha.size(), height);
            for (std::uint32_t y = 0; y < height; ++y)
                for (std::uint32_t x = 0; x < width; ++x)
                    EXPECT_EQ(load.alpha.at(static_cast<std::int32_t>(y))[x], opaque[y][x] ? 255 : 0) << x << "," << y;
            // The chunks first, then each row's alpha right before its band.
            std::size_t first = 0;
            while (first < load.order.size() && load.order[first] == "chunk") ++first;
            ASSERT_GE(load.order.size(), first + 2);
            EXPECT_EQ(load.order[first], "alpha 0");
            EXPECT_EQ(load.order[first + 1], "band 0");

            const ExtendedLoad without = loadExtended(path, true, false);
            EXPECT_TRUE(without.alpha.empty());
            const LoadResult plain = loadFile(path);
            ASSERT_EQ(plain.bands.size(), without.plain.bands.size());
            for (std::size_t y = 0; y < plain.bands.size(); ++y) {
                EXPECT_EQ(plain.bands[y].data, load.plain.bands[y].data) << "row " << y;
                EXPECT_EQ(plain.bands[y].data, without.plain.bands[y].data) << "row " << y;
            }
        }
    }
}

// A transparent colour no pixel value or no colour of the map can be is
// no alpha: the details keep it as stored, without the field bit.
TEST_F(LoadExtension, TransparentColourBeyondTheMapGivesNoAlpha) {
    struct Case {
        const char* name;
        std::uint32_t planes;
        std::size_t colours;
        std::uint16_t colour;
    };
    const Case cases[] = {{"past the planes", 2, 4, 4}, {"past a short map", 4, 8, 9}, {"far past", 3, 8, 0xFFFF}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Image image = ilbmtest::image(8, 2, c.planes);
        image.masking = 2;
        image.colors = grey(c.colours);
        Bytes file = image.file();
        setTransparentColour(file, c.colour);
        const ExtendedLoad load = loadExtended(writeTemp(file));
        ASSERT_EQ(load.plain.result, 1);
        EXPECT_EQ(load.details.fields & FLT_DETAIL_TRANSPARENT, 0u);
        EXPECT_EQ(load.details.transparentColour, c.colour);
        EXPECT_TRUE(load.alpha.empty());
    }
}

// A FORM RGFX's RCOL names its transparent colour when its flags word is
// set: alpha 0 where the chunky byte is it, as masking 2 gives; a colour
// the table lacks, a clear flags word and RGB triples give none. The
// header's aspect and page size are the details'.
TEST_F(LoadExtension, RgfxTableGivesItsTransparentColour) {
    struct Case {
        const char* name;
        std::uint32_t flags, colour;
        std::size_t tableColours;
        bool alpha;
    };
    const Case cases[] = {{"flag set", 1, 4, 256, true},
                          {"flag clear", 0, 4, 256, false},
                          {"past 256", 1, 300, 256, false},
                          {"past a short table", 1, 20, 16, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ilbmtest::RgfxImage img;
        img.width = 5;
        img.height = 2;
        img.xAspect = 10;
        img.yAspect = 11;
        img.tableFlags = c.flags;
        img.transparent = c.colour;
        img.colors = grey(16);
        img.pixels = Bytes{4, 1, 4, 20, 0, 4, 4, 3, 2, 1};
        Bytes file = img.file();
        if (c.tableColours < 256) {
            // The RCOL (after the 12-byte FORM header and the 60-byte RGHD)
            // cut to its head and the table's colours.
            img.withTable = false;
            Bytes rcol = img.table();
            rcol.resize(8 + 3 * c.tableColours);
            img.extraChunks = {chunk("RCOL", rcol)};
            file = img.file();
        }
        const ExtendedLoad load = loadExtended(writeTemp(file, "masked.rgfx"));
        ASSERT_EQ(load.plain.result, 1);
        EXPECT_EQ(load.details.xAspect, 10u);
        EXPECT_EQ(load.details.yAspect, 11u);
        EXPECT_EQ(load.details.pageWidth, 5);
        if (!c.alpha) {
            EXPECT_EQ(load.details.fields & FLT_DETAIL_TRANSPARENT, 0u);
            EXPECT_TRUE(load.alpha.empty());
            continue;
        }
        EXPECT_NE(load.details.fields & FLT_DETAIL_TRANSPARENT, 0u);
        EXPECT_EQ(load.details.transparentColour, 4);
        ASSERT_EQ(load.alpha.size(), 2u);
        EXPECT_EQ(load.alpha.at(0), (Bytes{0, 255, 0, 255, 255}));
        EXPECT_EQ(load.alpha.at(1), (Bytes{0, 0, 255, 255, 255}));
    }
    ilbmtest::RgfxImage triples;
    triples.width = 2;
    triples.height = 1;
    triples.bitmapType = 2;
    triples.depth = triples.pixelBits = 24;
    triples.tableFlags = 1;
    triples.pixels = Bytes(6, 0);
    const ExtendedLoad load = loadExtended(writeTemp(triples.file(), "triples.rgfx"));
    ASSERT_EQ(load.plain.result, 1);
    EXPECT_EQ(load.details.fields & FLT_DETAIL_TRANSPARENT, 0u);
    EXPECT_TRUE(load.alpha.empty());
}

// Details from the header and the display mode, through fltInfoEx and
// fltLoadEx alike; an unmasked page has no transparent colour and calls no
// alpha sink.
TEST_F(LoadExtension, DetailsCarryTheHeaderBeyondFileInfo) {
    Image image = ilbmtest::image(20, 3, 4);
    image.colors = grey(16);
    image.mode = 0x8004;
    Bytes file = image.file();
    // x, y origin; aspect 10:11; page 320 x 256.
    const std::uint8_t fields[] = {0xFF, 0xF6, 0x00, 0x07};
    std::memcpy(&file[24], fields, 4);
    file[34] = 10;
    file[35] = 11;
    const std::uint8_t page[] = {0x01, 0x40, 0x01, 0x00};
    std::memcpy(&file[36], page, 4);
    const std::string path = writeTemp(file);

    const ExtendedLoad load = loadExtended(path);
    ASSERT_EQ(load.plain.result, 1);
    FltPageDetails fromInfo{};
    FltLoadExtras extras{nullptr, &fromInfo, nullptr, nullptr, nullptr};
    const FltExtension extension = extensionFor(extras);
    const std::int32_t handle = krnOpen(path.c_str(), KRN_O_UNTRANSLATED, KRN_PERM_READ);
    FileInfo info{};
    InfoRequest request{};
    request.file = handle;
    request.info = &info;
    request.page = 1;
    ASSERT_EQ(fltInfoEx(&request, &extension), 1);
    krnClose(handle);
    for (const FltPageDetails& d : {load.details, fromInfo}) {
        EXPECT_EQ(d.formType, fltChunkId("ILBM"));
        EXPECT_EQ(d.fields, FLT_DETAIL_CAMG | FLT_DETAIL_ASPECT);
        EXPECT_EQ(d.camg, 0x8004u);
        EXPECT_EQ(d.masking, 0u);
        EXPECT_EQ(d.transparentColour, -1);
        EXPECT_EQ(d.xAspect, 10u);
        EXPECT_EQ(d.yAspect, 11u);
        EXPECT_EQ(d.pageWidth, 320);
        EXPECT_EQ(d.pageHeight, 256);
        EXPECT_EQ(d.xOrigin, -10);
        EXPECT_EQ(d.yOrigin, 7);
    }
    EXPECT_TRUE(load.alpha.empty());
    EXPECT_EQ(info.width, 20);
}

// The chunks that are no part of the pixels reach the sink as stored, in
// file order, before the first band, those after the BODY too; the header,
// the colour map, the image data and a nested group do not. An answer
// other than 1 ends the load with it.
TEST_F(LoadExtension, ChunksBesideThePixelsReachTheSinkAsStored) {
    const Bytes crng = {0, 0, 0x0A, 0x00, 0, 1, 2, 5};
    const Bytes text = {'a', 'b', 'c'};  // odd: the pad byte is not handed over
    const Bytes grab = {0, 4, 0, 6};
    Image image = ilbmtest::image(16, 2, 2);
    image.colors = grey(4);
    image.mode = 0x4;
    image.extra = {chunk("CRNG", crng), chunk("ANNO", text), form("ILBM", {chunk("NAME", text)})};
    Bytes inner = image.chunks();
    append(inner, chunk("GRAB", grab));
    Bytes body;
    appendId(body, "ILBM");
    append(body, inner);
    const std::string path = writeTemp(chunk("FORM", body));

    const ExtendedLoad load = loadExtended(path);
    ASSERT_EQ(load.plain.result, 1);
    ASSERT_EQ(load.chunks.size(), 4u);
    EXPECT_EQ(load.chunks[0].id, fltChunkId("CAMG"));
    EXPECT_EQ(load.chunks[0].data, (Bytes{0, 0, 0, 4}));
    EXPECT_EQ(load.chunks[1].id, fltChunkId("CRNG"));
    EXPECT_EQ(load.chunks[1].data, crng);
    EXPECT_EQ(load.chunks[2].id, fltChunkId("ANNO"));
    EXPECT_EQ(load.chunks[2].data, text);
    EXPECT_EQ(load.chunks[3].id, fltChunkId("GRAB"));
    EXPECT_EQ(load.chunks[3].data, grab);
    ASSERT_EQ(load.order.size(), 6u);
    EXPECT_EQ(load.order[3], "chunk");
    EXPECT_EQ(load.order[4], "band 0");

    const ExtendedLoad stopped = loadExtended(path, true, true, 2);
    EXPECT_EQ(stopped.plain.result, 0);
    EXPECT_EQ(stopped.chunks.size(), 2u);
    EXPECT_TRUE(stopped.plain.bands.empty());
}

// A host's record too short to hold `load` gets the plain load.
TEST_F(LoadExtension, AShortRecordIsThePlainContract) {
    Image image = ilbmtest::image(8, 1, 1);
    image.masking = 2;
    image.colors = grey(2);
    image.extra = {chunk("ANNO", {'x', 'y'})};
    const std::string path = writeTemp(image.file());
    const ExtendedLoad load =
        loadExtended(path, true, true, -1, static_cast<std::uint32_t>(offsetof(FltExtension, load)));
    ASSERT_EQ(load.plain.result, 1);
    EXPECT_TRUE(load.chunks.empty());
    EXPECT_TRUE(load.alpha.empty());
    EXPECT_EQ(load.details.formType, 0u);
    EXPECT_EQ(load.plain.bands.size(), 1u);
}

// ---- The masked files of the shared corpus ----

std::string wild(const char* name) { return std::string(ILBM_CORPUS_DIR) + "/wild/" + name; }

// ffmpeg's RGBA of the file's first picture.
Bytes ffmpegRgba(const std::string& path) {
    const std::string command = "ffmpeg -v error -i '" + path + "' -frames:v 1 -f rawvideo -pix_fmt rgba - 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    Bytes out;
    if (pipe == nullptr) return out;
    std::uint8_t buffer[65536];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.insert(out.end(), buffer, buffer + got);
    if (pclose(pipe) != 0) out.clear();
    return out;
}

TEST_F(LoadExtension, TransparentColourAgreesWithFfmpegOnRealBrushes) {
    if (std::system("command -v ffmpeg >/dev/null 2>&1") != 0) GTEST_SKIP() << "no ffmpeg";
    // The clef's pixels never take its transparent colour 0: none is clear.
    struct Case {
        const char* name;
        std::size_t transparent;
    };
    for (const auto& [name, clear] : {Case{"aqb_clef.ilbm", 0}, Case{"ab3_ball_raw_mask2.iff", 68},
                                     Case{"aros_nlist_glowbsp_6pl.iff", 7626}}) {
        SCOPED_TRACE(name);
        const std::string path = wild(name);
        if (!std::filesystem::exists(path)) GTEST_SKIP() << "no " << path;
        const ExtendedLoad load = loadExtended(path);
        ASSERT_EQ(load.plain.result, 1);
        const InfoResult info = infoFor(path);
        const Bytes reference = ffmpegRgba(path);
        const auto width = static_cast<std::size_t>(info.info.width);
        ASSERT_EQ(reference.size(), width * static_cast<std::size_t>(info.info.height) * 4);
        ASSERT_EQ(load.alpha.size(), static_cast<std::size_t>(info.info.height));
        std::size_t transparent = 0, differing = 0;
        for (const auto& [y, alpha] : load.alpha)
            for (std::size_t x = 0; x < width; ++x) {
                transparent += alpha[x] == 0;
                differing += alpha[x] != reference[(static_cast<std::size_t>(y) * width + x) * 4 + 3];
            }
        EXPECT_EQ(differing, 0u);
        EXPECT_EQ(transparent, clear);
    }
}

// ByteRun1, written here from the packet rules: the file's rows unpacked.
Bytes unpackAll(const Bytes& packed, std::size_t size) {
    Bytes out;
    for (std::size_t at = 0; at < packed.size() && out.size() < size;) {
        const auto n = static_cast<std::int8_t>(packed[at++]);
        if (n >= 0) {
            out.insert(out.end(), packed.begin() + static_cast<std::ptrdiff_t>(at),
                       packed.begin() + static_cast<std::ptrdiff_t>(at + static_cast<std::size_t>(n) + 1));
            at += static_cast<std::size_t>(n) + 1;
        } else if (n != -128) {
            out.insert(out.end(), static_cast<std::size_t>(1 - n), packed[at++]);
        }
    }
    return out;
}

TEST_F(LoadExtension, MaskPlaneOfRealFilesIsTheirAlpha) {
    struct Case {
        const char* name;
        std::size_t transparent;
    };
    for (const Case& c : {Case{"cg_button_mask_raw.iff", 468}, Case{"cg_orbs_mask_rle.iff", 1627}}) {
        SCOPED_TRACE(c.name);
        const std::string path = wild(c.name);
        if (!std::filesystem::exists(path)) GTEST_SKIP() << "no " << path;
        const Bytes file = readFile(path);
        // The BMHD and BODY, found by walking the form's chunks.
        Bytes header, body;
        for (std::size_t at = 12; at + 8 <= file.size();) {
            const std::string id(file.begin() + static_cast<std::ptrdiff_t>(at), file.begin() + static_cast<std::ptrdiff_t>(at + 4));
            const std::size_t length = static_cast<std::size_t>(file[at + 4]) << 24 | file[at + 5] << 16 |
                                       file[at + 6] << 8 | file[at + 7];
            const Bytes data(file.begin() + static_cast<std::ptrdiff_t>(at + 8),
                             file.begin() + static_cast<std::ptrdiff_t>(at + 8 + length));
            if (id == "BMHD") header = data;
            if (id == "BODY") body = data;
            at += 8 + length + (length & 1);
        }
        ASSERT_EQ(header.size(), 20u);
        ASSERT_EQ(header[9], 1);
        const std::size_t width = header[0] << 8 | header[1], height = header[2] << 8 | header[3];
        const std::size_t planeRow = (width + 15) / 16 * 2, rowBytes = planeRow * (header[8] + 1u);
        const Bytes rows = header[10] == 0 ? body : unpackAll(body, rowBytes * height);
        ASSERT_GE(rows.size(), rowBytes * height);

        const ExtendedLoad load = loadExtended(path);
        ASSERT_EQ(load.plain.result, 1);
        ASSERT_EQ(load.alpha.size(), height);
        std::size_t transparent = 0, differing = 0;
        for (std::size_t y = 0; y < height; ++y)
            for (std::size_t x = 0; x < width; ++x) {
                const bool set = (rows[y * rowBytes + header[8] * planeRow + x / 8] >> (7 - x % 8) & 1) != 0;
                const std::uint8_t alpha = load.alpha.at(static_cast<std::int32_t>(y))[x];
                transparent += alpha == 0;
                differing += alpha != (set ? 255 : 0);
            }
        EXPECT_EQ(differing, 0u);
        EXPECT_EQ(transparent, c.transparent);
    }
}

}  // namespace
