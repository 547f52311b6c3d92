// Writes the fuzz regressions: for each fuzz target, the inputs that once
// found a fault in the module (or rebuild the file that did), into
// DIR/TARGET/NAME. Each target replays its folder under ctest (see
// CMakeLists.txt here), and the fuzzer starts from it too (run.sh).
// Inputs are built with the tests' file builder so that each one shows
// what it is about; an input the fuzzer finds later can be kept as it is
// in fuzz/regressions/TARGET/ of the source tree instead.
// Usage: make_regressions DIR
#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "fuzz/input_layout.h"
#include "tests/support/ilbm_builder.h"

using namespace ilbmtest;
using fuzzinput::unpackInput;

namespace {

namespace fs = std::filesystem;

bool write(const fs::path& dir, const std::string& name, const Bytes& bytes) {
    std::ofstream out(dir / name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

void setBe32(Bytes& bytes, std::size_t at, std::uint32_t value) {
    for (int k = 0; k < 4; ++k) bytes[at + static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(value >> (24 - 8 * k));
}

std::vector<Rgb> colors(std::size_t count) {
    std::vector<Rgb> out;
    for (std::size_t i = 0; i < count; ++i)
        out.push_back({static_cast<std::uint8_t>(0x40 + i), static_cast<std::uint8_t>(0x80 + i),
                       static_cast<std::uint8_t>(0xC0 + i)});
    return out;
}

// A small packed page with a colour map: the sound page the damaged
// multi-page files below hold.
// Every byte as a literal of one behind a no-op control byte: 3 stream
// bytes per row byte, more than any read-ahead sized from the row holds.
Bytes paddedLiterals(const Bytes& row) {
    Bytes out;
    for (const std::uint8_t b : row) append(out, {0x80, 0x00, b});
    return out;
}

Bytes soundPage(std::uint32_t planes = 2) {
    Image img = image(12, 2, planes);
    img.compression = 1;
    img.colors = colors(std::size_t{1} << planes);
    for (std::size_t i = 0; i < img.pixels.size(); ++i) img.pixels[i] = static_cast<std::uint32_t>(i % (1u << planes));
    return img.file();
}

// A HAM page whose pixels use every base index the planes can name, under
// a colour map of `entries` colours.
Bytes hamPage(std::uint32_t planes, std::uint32_t width, std::optional<std::size_t> entries) {
    Image img = image(width, 2, planes);
    img.mode = 0x800;
    img.compression = 1;
    if (entries) img.colors = colors(*entries);
    const std::uint32_t dataBits = planes >= 6 ? planes - 2 : planes;
    for (std::size_t i = 0; i < img.pixels.size(); ++i) img.pixels[i] = static_cast<std::uint32_t>(i) % (1u << dataBits);
    return img.file();
}

std::vector<std::pair<std::string, Bytes>> infoLoad() {
    std::vector<std::pair<std::string, Bytes>> out;
    // HAM with 0 planes: rows of no bytes, yet every pixel of every row was
    // decoded; a 60-byte file cost billions of pixels. Refused now.
    out.push_back({"ham_zero_planes.iff", form("ILBM", {bmhd(64000, 64000, 0, 0, 1), camg(0x800), chunk("BODY", {})})});
    // Lengths of 2^31 or more: a skip by them moved backwards, so walks and
    // scans could circle for ever. Refused now.
    out.push_back({"chunk_length_2g_after_bmhd.iff",
                   form("ILBM", {bmhd(4, 1, 1), chunkWithLength("ANNO", 0xFFFFFFF8u, {}), chunk("BODY", Bytes(2, 0))})});
    out.push_back({"chunk_length_2g_before_bmhd.iff",
                   form("ILBM", {chunkWithLength("ANNO", 0xFFFFFFF8u, {}), bmhd(4, 1, 1), chunk("BODY", Bytes(2, 0))})});
    out.push_back({"member_length_2g.iff", cat({soundPage(), chunkWithLength("JUNK", 0xFFFFFFF8u, {'J', 'U', 'N', 'K'})})});
    // HAM base indices beyond the colour map: the table was read outside
    // its entries. Such pixels are black now.
    out.push_back({"ham6_base_beyond_cmap.iff", hamPage(6, 20, 2)});
    out.push_back({"ham8_base_beyond_cmap.iff", hamPage(8, 70, 3)});
    out.push_back({"ham7_base_beyond_cmap.iff", hamPage(7, 70, 5)});
    // A HAM row fills 3 x width bytes of its band row: the padding after
    // them carried stale heap bytes to the host until the band was cleared.
    out.push_back({"ham_padding_width_3.iff", hamPage(6, 3, 16)});
    // A masked row of one plane packed as 1-byte literals behind no-op
    // bytes, longer than the fixed read-ahead once was: refused although
    // well formed, until the read-ahead was refilled.
    Image masked = image(1600, 2, 1);
    masked.masking = 1;
    Bytes longRows;
    for (std::uint32_t y = 0; y < masked.height; ++y) {
        std::vector<std::uint32_t> row(masked.pixels.begin() + y * masked.width,
                                       masked.pixels.begin() + (y + 1) * masked.width);
        append(longRows, paddedLiterals(planarRow(row, 1, true)));
    }
    out.push_back({"long_packed_rows.iff", form("ILBM", {bmhd(1600, 2, 1, 1, 1), chunk("BODY", longRows)})});
    // A multi-page file whose last 8 bytes lie behind the group's members.
    Bytes trailing = cat({soundPage()});
    append(trailing, Bytes(8, 0xEE));
    setBe32(trailing, 4, static_cast<std::uint32_t>(trailing.size() - 8));
    out.push_back({"cat_eight_trailing_bytes.iff", trailing});
    return out;
}

std::vector<std::pair<std::string, Bytes>> unpack() {
    std::vector<std::pair<std::string, Bytes>> out;
    // Rows whose packed stream is longer than the read-ahead the context
    // sizes (a masked plane beside one colour plane, or none): refused
    // although well formed, until the read-ahead was refilled.
    Bytes ones;
    for (int i = 0; i < 4 * 1600; ++i) ones.push_back(static_cast<std::uint8_t>(i * 7));
    out.push_back({"refill_one_byte_literals", unpackInput(1600, 1, 800, paddedLiterals(ones))});
    out.push_back({"refill_no_colour_plane", unpackInput(300, 0, 150, paddedLiterals(Bytes(1200, 0x3C)))});
    // The trailing windows: many packets of one or two bytes (each window
    // reaches 31 bytes past its packet), then a literal that overflows the
    // row, which must leave the row's rest as it was.
    Bytes shortPackets;
    for (int i = 0; i < 200; ++i) {
        if (i % 3 == 0) {
            append(shortPackets, {0xFF, static_cast<std::uint8_t>(i)});  // run of 2
        } else {
            append(shortPackets, {0x00, static_cast<std::uint8_t>(i)});  // literal of 1
        }
    }
    append(shortPackets, {0x13});
    append(shortPackets, Bytes(20, 0x77));
    out.push_back({"short_packets_then_overflow", unpackInput(280, 8, 40, shortPackets)});
    // Long packets between short ones, and no-op bytes: windows of more
    // than 32 bytes, the last ending on the packet's end.
    Bytes mixed;
    for (int i = 0; i < 40; ++i) {
        append(mixed, {0x81, static_cast<std::uint8_t>(i)});  // run of 128
        append(mixed, {0x80});                                  // no-op
        mixed.push_back(static_cast<std::uint8_t>(i % 2 == 0 ? 127 : 40));
        for (int k = 0; k < (i % 2 == 0 ? 128 : 41); ++k) mixed.push_back(static_cast<std::uint8_t>(i + k));
        append(mixed, {0x00, 0x55});  // literal of 1
    }
    out.push_back({"long_and_short_packets", unpackInput(4270, 24, 200, mixed)});
    return out;
}

Bytes pageInput(std::initializer_list<std::array<std::uint8_t, 4>> ops, const Bytes& file) {
    Bytes out = fuzzinput::pageOperations(ops);
    append(out, file);
    return out;
}

std::vector<std::pair<std::string, Bytes>> pages() {
    constexpr std::uint8_t kDelete = 0, kAppend = 1, kReplace = 2, kInsert = 3;
    constexpr std::uint8_t kFourBitsTwoRows = 3 + 9 * 2;
    std::vector<std::pair<std::string, Bytes>> out;
    // Pages saved behind members that do not end at the end of the file:
    // the new page was lost, or the pages before it became unreadable,
    // under a save that reported success. Refused now, the file unchanged.
    // The first breaks the page target's checks without the mend; the
    // other two are the other shapes the mend refuses.
    Bytes trailing = cat({soundPage()});
    append(trailing, Bytes(8, 0xEE));
    setBe32(trailing, 4, static_cast<std::uint32_t>(trailing.size() - 8));
    out.push_back({"append_behind_eight_trailing_bytes", pageInput({{kAppend, 0, kFourBitsTwoRows, 9}}, trailing)});
    Bytes cutShort = cat({soundPage()});
    append(cutShort, {'F', 'O', 'R', 'M', 0, 0});
    setBe32(cutShort, 4, static_cast<std::uint32_t>(cutShort.size() - 8));
    out.push_back({"append_behind_member_cut_short", pageInput({{kAppend, 0, kFourBitsTwoRows, 9}}, cutShort)});
    Bytes pastEnd = cat({soundPage(), chunkWithLength("FORM", 400, {'I', 'L', 'B', 'M', 0, 0, 0, 0})});
    out.push_back({"insert_behind_member_past_end", pageInput({{kInsert, 1, kFourBitsTwoRows, 9}}, pastEnd)});
    // A member of odd length and its pad byte: the page scanner stepped
    // onto the pad byte, so the pages after it were not found.
    const Bytes odd = cat({soundPage(), chunk("JUNK", {1, 2, 3}), soundPage(3), soundPage(1)});
    out.push_back({"delete_after_odd_member", pageInput({{kDelete, 2, 0, 0}, {kReplace, 1, kFourBitsTwoRows, 20}}, odd)});
    out.push_back({"replace_after_odd_member", pageInput({{kReplace, 2, kFourBitsTwoRows, 5}, {kInsert, 1, 8, 30}}, odd)});
    // A LIST among the members, whose own member runs past its end: the
    // module walks into it and refuses the edit as damaged, which the
    // target's list of members once took for a file it must edit.
    const Bytes damagedList =
        cat({soundPage(), chunk("LIST", {1, 2, 3, 0, 'F', 'O', 'R', 'M', 0, 0, 0, 86, 'I', 'L', 'B', 'M'}), soundPage()});
    out.push_back({"replace_in_cat_holding_damaged_list", pageInput({{kReplace, 2, kFourBitsTwoRows, 5}}, damagedList)});
    // A member length of 2^31 or more: a backward skip in the walk.
    out.push_back({"delete_member_length_2g",
                   pageInput({{kDelete, 1, 0, 0}, {kAppend, 0, kFourBitsTwoRows, 3}},
                             cat({soundPage(), soundPage(), chunkWithLength("JUNK", 0xFFFFFFF8u, {'J', 'U', 'N', 'K'})}))});
    return out;
}

// Mode byte, bits per pixel and plane row bytes, then the row bytes.
Bytes roundTripInput(std::uint8_t mode, const Bytes& rows) {
    Bytes out{mode, 8, 16};
    append(out, rows);
    return out;
}

std::vector<std::pair<std::string, Bytes>> roundTrip() {
    // The packer's boundary cases, where the literal of 128 bytes and the
    // last byte emitted on its own meet: no fault was found here, but a
    // change of the packer is most likely to break these.
    std::vector<std::pair<std::string, Bytes>> out;
    Bytes distinct127;
    for (int i = 0; i < 127; ++i) distinct127.push_back(static_cast<std::uint8_t>(i * 2 + 1));
    Bytes tailPair = distinct127;
    append(tailPair, {0x40, 0x40});
    out.push_back({"literal_128_then_last_byte", roundTripInput(0, tailPair)});
    Bytes distinct300;
    for (int i = 0; i < 300; ++i) distinct300.push_back(static_cast<std::uint8_t>(i * 7 + 1));
    out.push_back({"distinct_300", roundTripInput(0, distinct300)});
    out.push_back({"runs_129_and_130", roundTripInput(4 | 1, {0x11, 128, 0x22, 129, 0x33, 1})});
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_regressions DIR\n");
        return 2;
    }
    const fs::path root = argv[1];
    const std::pair<const char*, std::vector<std::pair<std::string, Bytes>>> targets[] = {
        {"fuzz_info_load", infoLoad()},
        {"fuzz_unpack", unpack()},
        {"fuzz_pages", pages()},
        {"fuzz_byterun1_roundtrip", roundTrip()},
    };
    for (const auto& [target, inputs] : targets) {
        const fs::path dir = root / target;
        fs::remove_all(dir);
        fs::create_directories(dir);
        for (const auto& [name, bytes] : inputs) {
            if (!write(dir, name, bytes)) {
                std::fprintf(stderr, "make_regressions: cannot write %s\n", (dir / name).c_str());
                return 1;
            }
        }
    }
    return 0;
}
