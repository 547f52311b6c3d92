// Loads through the read-ahead against a per-row reading of the same files:
// every fuzz seed and regression, the shared corpus and the files from the
// wild. The reference takes the header facts from the module's header and
// palette messages, then reads each row by itself, as the format rules
// state it (a plain row is its bytes; a packed row is decoded packet by
// packet from the bytes after the last row; neither reads past the end of
// the BODY), converts it with the plain
// bit-by-bit forms and hands it over as the load driver does. The load must
// give the same result, the same bands in the same order with the same
// flags, and the same bytes. The forms: ILBM (single or pages of a CAT),
// PBM and ACBM.
#include <algorithm>
#include <cstring>
#include <filesystem>

#include "core/dispatch.h"
#include "core/messages.h"
#include "core/result_codes.h"
#include "ilbm/read/read_state.h"
#include "tests/read/reference_convert.h"
#include "tests/support/host_calls.h"
#include "tests/support/test_host.h"

using namespace ilbm;
using namespace ilbmtest;

namespace {

class PerRowReference : public KernelResources {};

// How a form lays out its rows.
enum class Layout { Interleaved, Chunky, Contiguous };

// What the module's header and palette messages say of a page.
struct Facts {
    std::int32_t headerResult = 0;
    FilterContext context{};
    std::int32_t planes = 0, compression = 0;
    bool ham = false;
    bool linePalette = false;  // rows recoloured line by line after their source
    Bytes baseColors;  // HAM: 4-byte entries
    std::int32_t baseCount = 0;
};

Facts headerFacts(const std::string& path, std::uint32_t page) {
    Facts f;
    IlbmReadState state{};
    f.context.privateState = &state;
    f.context.pageNumber = page == 0 ? 1 : page;
    const std::int32_t file = krnOpen(path.c_str(), KRN_O_UNTRANSLATED, KRN_PERM_READ);
    f.headerResult = readDispatch(FLTMSG_READ_HEADER, file, &f.context);
    if (f.headerResult == FLT_SUCCESS) {
        if (f.context.rowsPerBand < 1) f.context.rowsPerBand = 1;
        f.context.bytesPerLine = hostBytesPerLine(f.context.width, f.context.bitsPerPixel);
        PaletteParams palette{&f.context, 0};
        f.headerResult = readDispatch(FLTMSG_READ_PALETTE, file, &palette);
        if (palette.palette != 0) kctlFreePalette(palette.palette);
        f.planes = bmhdPlanes(state);
        f.compression = bmhdCompression(state);
        f.ham = state.isHam != 0;
        f.linePalette = state.hasLinePalette != 0;
        if (f.headerResult == FLT_SUCCESS && f.ham) {
            f.baseCount = state.cmapOffset != 0 ? state.cmapLength / 3 : 1 << f.planes;
            f.baseColors.assign(state.paletteQuads, state.paletteQuads + 4 * f.baseCount);
        }
        BufferPair none{};
        BandParams band{&f.context, &none, 0};
        readDispatch(FLTMSG_END_READ_ROWS, file, &band);  // releases the HAM colour table
    }
    readDispatch(FLTMSG_END_READ, file, &f.context);
    krnClose(file);
    return f;
}

// Single images of FORM PBM have chunky rows, of FORM ACBM contiguous
// planes; every other image (the pages of a CAT among them) interleaved
// plane rows.
Layout layoutOf(const Bytes& file) {
    const std::string type(file.begin() + 8, file.begin() + 12);
    if (std::string(file.begin(), file.begin() + 4) != "FORM") return Layout::Interleaved;
    return type == "PBM " ? Layout::Chunky : type == "ACBM" ? Layout::Contiguous : Layout::Interleaved;
}

// The rows' bytes as the rules give them, one row at a time from `at`.
struct RowBytes {
    const Bytes& file;
    std::size_t at;
    std::size_t end;  // the BODY's end: no row reads past it
};

std::int32_t plainRow(RowBytes& in, std::uint8_t* row, std::int32_t length) {
    if (in.end - in.at < static_cast<std::size_t>(length)) return FLT_ERR_BAD_FORMAT;
    std::copy_n(in.file.begin() + static_cast<std::ptrdiff_t>(in.at), length, row);
    in.at += static_cast<std::size_t>(length);
    return FLT_SUCCESS;
}

std::int32_t packedRow(RowBytes& in, std::uint8_t* row, std::int32_t length) {
    if (in.at >= in.end) return FLT_ERR_UNEXPECTED_EOF;
    std::size_t i = in.at;
    std::int32_t o = 0;
    while (o < length) {
        if (i >= in.end) return FLT_ERR_CORRUPT_DATA;
        const auto k = static_cast<std::int8_t>(in.file[i]);
        if (k == -128) {
            ++i;
            continue;
        }
        const std::int32_t n = k >= 0 ? k + 1 : 1 - k;
        if (o + n > length) return FLT_ERR_BAD_FORMAT;
        if (k >= 0) {
            if (i + 1 + static_cast<std::size_t>(n) > in.end) return FLT_ERR_CORRUPT_DATA;
            std::copy_n(in.file.begin() + static_cast<std::ptrdiff_t>(i + 1), n, row + o);
            i += 1 + static_cast<std::size_t>(n);
        } else {
            if (i + 1 >= in.end) return FLT_ERR_CORRUPT_DATA;
            std::fill_n(row + o, n, in.file[i + 1]);
            i += 2;
        }
        o += n;
    }
    in.at = i;
    return FLT_SUCCESS;
}

// A row decoded plane row by plane row, each packet cut at its plane row's
// end and the rest of it dropped; what the data do not reach stays 0.
void packedPlaneRows(RowBytes& in, std::uint8_t* row, std::int32_t planeRowBytes, std::int32_t planeRows) {
    std::fill_n(row, static_cast<std::size_t>(planeRowBytes) * planeRows, 0);
    for (std::int32_t k = 0; k < planeRows; ++k) {
        std::int32_t o = 0;
        while (o < planeRowBytes && in.at < in.end) {
            const auto n = static_cast<std::int8_t>(in.file[in.at++]);
            if (n == -128) continue;
            const std::size_t count = n >= 0 ? static_cast<std::size_t>(n) + 1 : static_cast<std::size_t>(1 - n);
            const std::size_t kept = std::min<std::size_t>(count, static_cast<std::size_t>(planeRowBytes - o));
            if (n >= 0) {
                if (in.end - in.at < count) {
                    in.at = in.end;
                    return;
                }
                std::copy_n(in.file.begin() + static_cast<std::ptrdiff_t>(in.at), kept, row + k * planeRowBytes + o);
                in.at += count;
            } else {
                if (in.at >= in.end) return;
                std::fill_n(row + k * planeRowBytes + o, kept, in.file[in.at++]);
            }
            o += static_cast<std::int32_t>(kept);
        }
    }
}

// Row y of contiguous planes: plane k's row at k whole planes plus y rows.
std::int32_t contiguousRow(const Facts& f, const Bytes& file, std::int32_t y, std::uint8_t* row) {
    const std::size_t planeRow = static_cast<std::size_t>(f.context.planeRowBytes);
    const std::size_t plane = planeRow * static_cast<std::size_t>(f.context.height);
    for (std::int32_t k = 0; k < f.planes; ++k) {
        const std::size_t at = static_cast<std::size_t>(f.context.bodyOffset) + k * plane + y * planeRow;
        if (at + planeRow > file.size()) return FLT_ERR_FILE_READ;
        std::copy_n(file.begin() + static_cast<std::ptrdiff_t>(at), planeRow, row + k * planeRow);
    }
    return FLT_SUCCESS;
}

// What a host sees of a load read row by row.
LoadResult perRowLoad(const std::string& path, std::uint32_t page) {
    LoadResult out;
    const Facts f = headerFacts(path, page);
    if (f.headerResult != FLT_SUCCESS) {
        out.result = FLT_ERR_BAD_FORMAT;
        return out;
    }
    const Bytes file = readFile(path);
    const FilterContext& c = f.context;
    const Layout layout = layoutOf(file);
    // The BODY's length field stands right before its data.
    const auto body = static_cast<std::size_t>(c.bodyOffset);
    const std::size_t bodyLength = std::size_t{file[body - 4]} << 24 | std::size_t{file[body - 3]} << 16 |
                                   std::size_t{file[body - 2]} << 8 | file[body - 1];
    RowBytes in{file, body, body + bodyLength};
    Bytes raw(static_cast<std::size_t>(c.rawRowBytes));
    Bytes band(static_cast<std::size_t>(c.bytesPerLine), 0);  // cleared once, as the driver does
    const std::int32_t w4 = (c.width + 3) & ~3;
    Bytes values(static_cast<std::size_t>(w4));
    std::vector<std::uint8_t*> planeRows, pixels;
    for (std::int32_t k = 0; k < f.planes; ++k) planeRows.push_back(raw.data() + k * c.planeRowBytes);
    for (std::int32_t x = 0; x < c.width; ++x) pixels.push_back(band.data() + 3 * x);
    out.result = FLT_SUCCESS;
    bool ranOn = false;  // a row ran past its end: every row from it on is cut plane row by plane row
    for (std::int32_t y = 0; y < c.height; ++y) {
        std::int32_t result;
        if (layout == Layout::Contiguous) {
            result = contiguousRow(f, file, y, raw.data());
        } else if (f.compression != 0) {
            const std::size_t rowStart = in.at;
            result = ranOn ? FLT_ERR_BAD_FORMAT : packedRow(in, raw.data(), c.rawRowBytes);
            if (result == FLT_ERR_BAD_FORMAT && f.compression == 1 && layout == Layout::Interleaved) {
                ranOn = true;
                in.at = rowStart;
                packedPlaneRows(in, raw.data(), c.planeRowBytes, c.rawRowBytes / c.planeRowBytes);
                result = FLT_SUCCESS;
            }
            // Packets that do not fit under another compression than
            // ByteRun1 are that compression, not damage.
            if (result != FLT_SUCCESS && f.compression != 1 && result != FLT_ERR_FILE_READ) result = FLT_ERR_UNSUPPORTED;
        } else {
            result = plainRow(in, raw.data(), c.rawRowBytes);
        }
        if (result != FLT_SUCCESS) {
            out.result = result == FLT_ERR_UNSUPPORTED ? FLT_ERR_UNSUPPORTED : FLT_ERR_BAD_FORMAT;
            break;
        }
        if (layout == Layout::Chunky) {
            std::copy_n(raw.begin(), c.width, band.begin());
            std::fill(band.begin() + c.width, band.end(), 0);
        } else if (!f.ham) {
            reference::planesToPixels(planeRows.data(), f.planes, c.planeRowBytes, band.data(), c.bytesPerLine);
        } else {
            reference::planesToPixels(planeRows.data(), f.planes, c.planeRowBytes, values.data(), w4);
            reference::decodeHamRow(values.data(), f.planes, c.width, f.baseColors.data(), f.baseCount, pixels.data());
        }
        std::int32_t flags = BAND_ALWAYS;
        if (y == 0) flags |= BAND_FIRST;
        if (y + 1 >= c.height) flags |= BAND_LAST;
        out.bands.push_back({flags, y, 1, band});
    }
    return out;
}

std::vector<std::string> filesIn(const std::string& dir) {
    std::vector<std::string> files;
    if (!std::filesystem::is_directory(dir)) return files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        if (entry.is_regular_file() && name[0] != '.' && entry.path().extension() != ".md" &&
            entry.path().extension() != ".png")
            files.push_back(entry.path().string());
    }
    std::sort(files.begin(), files.end());
    return files;
}

// The first pages of a file, as fltInfo counts them; none for the forms
// whose rows come from elsewhere than stored rows or planes (animation
// frames, true-colour pixels), which the reference does not decode.
std::uint32_t pagesToCompare(const std::string& path) {
    const Bytes head = readFile(path);
    if (head.size() >= 12 && std::string(head.begin(), head.begin() + 4) == "FORM") {
        const std::string type(head.begin() + 8, head.begin() + 12);
        if (type != "ILBM" && type != "PBM " && type != "ACBM") return 0;
    }
    const InfoResult info = infoFor(path);
    if (info.result != FLT_SUCCESS) return 1;  // the load is refused at its header: compared once
    return std::min<std::uint32_t>(info.info.pageCount, 4);
}

void expectSameLoad(const std::string& path, std::uint32_t page) {
    SCOPED_TRACE(testing::Message() << path << ", page " << page);
    // A per-line palette recolours the rows after their source, which the
    // reference does not do; its own tests hold those pixels.
    // Compression 2 (vertical runs) decodes whole planes, not rows: its own
    // tests hold it.
    const Facts facts = headerFacts(path, page);
    const bool verticalRuns = facts.headerResult == FLT_SUCCESS && facts.compression == 2 &&
                              layoutOf(readFile(path)) == Layout::Interleaved;
    if (facts.linePalette || verticalRuns) return;
    const LoadResult want = perRowLoad(path, page);
    const LoadResult got = loadFile(path, page);
    EXPECT_EQ(got.result, want.result);
    ASSERT_EQ(got.bands.size(), want.bands.size());
    for (std::size_t i = 0; i < got.bands.size(); ++i) {
        const Band &a = got.bands[i], &b = want.bands[i];
        ASSERT_EQ(a.flags, b.flags) << "band " << i;
        ASSERT_EQ(a.firstRow, b.firstRow) << "band " << i;
        ASSERT_EQ(a.rows, b.rows) << "band " << i;
        ASSERT_EQ(a.data, b.data) << "band " << i;
    }
}

}  // namespace

TEST_F(PerRowReference, FuzzInputsLoadAsReadRowByRow) {
    std::vector<std::string> files = filesIn(std::string(ILBM_FUZZ_SEEDS_DIR) + "/info_load");
    for (const std::string& dir : {std::string(ILBM_FUZZ_REGRESSIONS_DIR) + "/fuzz_info_load",
                                   std::string(ILBM_FUZZ_KEPT_DIR) + "/fuzz_info_load"}) {
        const std::vector<std::string> more = filesIn(dir);
        files.insert(files.end(), more.begin(), more.end());
    }
    ASSERT_GE(files.size(), 20u) << "the fuzz seeds are written at build time";
    for (const std::string& path : files) {
        for (std::uint32_t page = 1; page <= pagesToCompare(path); ++page) expectSameLoad(path, page);
    }
}

TEST_F(PerRowReference, RealFilesLoadAsReadRowByRow) {
    std::vector<std::string> files;
    for (const std::string& path : filesIn(ILBM_CORPUS_DIR)) {
        const std::string ext = std::filesystem::path(path).extension().string();
        if (ext != ".txt") files.push_back(path);
    }
    if (files.empty()) GTEST_SKIP() << "no corpus at " << ILBM_CORPUS_DIR;
    for (const std::string& path : files) {
        for (std::uint32_t page = 1; page <= pagesToCompare(path); ++page) expectSameLoad(path, page);
    }
}

TEST_F(PerRowReference, DataCutShortAnywhereInLargeFiles) {
    // Files of several read-aheads' worth of rows whose BODY is cut short at
    // points inside and between rows, before and after a read-ahead's end,
    // and followed by a chunk holding the rest of the rows, which no row may
    // read: plain, packed rows with packets crossing plane rows, masked
    // rows, chunky rows and contiguous planes.
    const struct {
        const char* name;
        std::uint32_t width, height, planes;
        std::uint8_t masking, compression;
    } shapes[] = {
        {"8 planes, packed", 1000, 300, 8, 0, 1},
        {"24 planes, plain", 700, 40, 24, 0, 0},
        {"3 planes and a mask, packed", 333, 500, 3, 1, 1},
        {"PBM rows, packed", 999, 200, 8, 0, 1},
        // Contiguous planes shorter than the planes are refused at the header.
        {"ACBM planes", 1500, 90, 5, 0, 0},
    };
    for (const auto& s : shapes) {
        Image img = image(s.width, s.height, s.planes);
        img.masking = s.masking;
        img.compression = s.compression;
        img.pixels = randomPixels(img.pixels.size(), static_cast<std::int32_t>(s.planes), 5);
        // Stretches of one value, so that runs cross plane rows.
        for (std::size_t i = 0; i < img.pixels.size(); i += 3) img.pixels[i] = img.pixels[i / 97 * 97];
        const std::string name = s.name;
        const bool contiguous = name.rfind("ACBM", 0) == 0;
        const Bytes whole = name.rfind("PBM", 0) == 0 ? img.chunkyFile() : contiguous ? img.contiguousFile() : img.file();
        // The image data are the last chunk: its header, then the rows.
        const char* id = contiguous ? "ABIT" : "BODY";
        const auto header =
            static_cast<std::size_t>(std::search(whole.begin(), whole.end(), id, id + 4) - whole.begin());
        const Bytes data(whole.begin() + static_cast<std::ptrdiff_t>(header + 8), whole.end());
        const std::string type(whole.begin() + 8, whole.begin() + 12);
        const Bytes before(whole.begin() + 12, whole.begin() + static_cast<std::ptrdiff_t>(header));
        for (const std::size_t keep : {data.size(), data.size() - 1, data.size() / 2, std::size_t{65536},
                                       std::size_t{65537}, std::size_t{65535}, std::size_t{131072} + 7, std::size_t{1},
                                       std::size_t{0}}) {
            if (keep > data.size()) continue;
            const auto at = data.begin() + static_cast<std::ptrdiff_t>(keep);
            Bytes chunks = before;
            append(chunks, chunk(id, Bytes(data.begin(), at)));
            if (keep < data.size()) append(chunks, chunk("ANNO", Bytes(at, data.end())));
            SCOPED_TRACE(testing::Message() << s.name << ", " << keep << " of " << data.size() << " bytes");
            expectSameLoad(writeTemp(form(type.c_str(), {chunks}), "cut.iff"), 1);
        }
    }
}
