// Builds small IFF ILBM and CAT files in memory, so each test shows the
// bytes it is about.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

namespace ilbmtest {

using Bytes = std::vector<std::uint8_t>;

struct Rgb {
    std::uint8_t r, g, b;
};

void appendBe32(Bytes& out, std::uint32_t value);
void appendBe16(Bytes& out, std::uint32_t value);
void append(Bytes& out, const Bytes& more);
void appendId(Bytes& out, const char* id);

// id, length field, data and (when `pad` and the length is odd) a 0 byte.
Bytes chunk(const char* id, const Bytes& data, bool pad = true);
// Same with an explicit length field, whatever the data.
Bytes chunkWithLength(const char* id, std::uint32_t length, const Bytes& data);
Bytes form(const char* type, std::initializer_list<Bytes> chunks);
Bytes form(const char* type, const std::vector<Bytes>& chunks);
Bytes cat(const std::vector<Bytes>& members);
// Any group chunk: id ("LIST", "PROP", "CAT "...), its type, its members.
Bytes group(const char* id, const char* type, const std::vector<Bytes>& members);

// A member of a multi-page file, its pad byte included; `page` when it is a
// FORM of type ILBM.
struct CatMember {
    Bytes bytes;
    bool page;
};
// The members after the 12-byte header when they fill the file exactly
// (each with its pad byte); nothing when one is cut short or runs past the
// end. The header itself is not looked at.
std::optional<std::vector<CatMember>> catMembers(const Bytes& file);

Bytes bmhdData(std::uint32_t width, std::uint32_t height, std::uint32_t planes, std::uint8_t masking = 0,
               std::uint8_t compression = 0);
Bytes bmhd(std::uint32_t width, std::uint32_t height, std::uint32_t planes, std::uint8_t masking = 0,
           std::uint8_t compression = 0);
Bytes cmap(const std::vector<Rgb>& colors);
Bytes camg(std::uint32_t mode);

// Per-line palette chunks. A PCHG line: its index in the chunk (image line
// = start line + index) and its changes; a small (12-bit) change takes
// red, green, blue of 0-15, a big one of 0-255. Small changes of registers
// 16-31 are stored after those of 0-15 whatever their order here.
struct PchgChange {
    std::uint32_t reg;
    std::uint8_t r, g, b;
};
struct PchgLine {
    std::uint32_t index;
    std::vector<PchgChange> changes;
};
struct Pchg {
    bool big = false;
    bool compressed = false;  // the change data Huffman-coded
    std::int16_t startLine = 0;
    std::uint16_t lineCount = 0;
    std::uint16_t minReg = 0, maxReg = 255;
    std::vector<PchgLine> lines;  // the lines whose mask bit is set, in order
    std::optional<std::uint16_t> compression, flags;  // stored instead of those the form implies
};
// The chunk's data (header, compression header and code tree when
// compressed, mask and changes), and the chunk.
Bytes pchgData(const Pchg& pchg);
Bytes pchg(const Pchg& pchg);
// A code tree and the bits of `data` as a compressed PCHG stores them
// (built from the bytes' counts), as one block: tree size, data size,
// tree, bits.
Bytes pchgHuffman(const Bytes& data);
// SHAM: a version word, then 16 12-bit colours (0x0RGB) per table.
Bytes sham(const std::vector<std::vector<std::uint16_t>>& tables, std::uint16_t version = 0);
// CTBL or BEAM: the 12-bit colours of each table, one table per line.
Bytes colourTables(const char* id, const std::vector<std::vector<std::uint16_t>>& tables);
// CMYK: cyan, magenta, yellow, black per entry.
Bytes cmyk(const std::vector<std::vector<std::uint8_t>>& entries);

// One file row from pixel values (planes up to 32): plane rows of
// ((width + 15) / 16) * 2 bytes, then a mask row (all set) when masked.
Bytes planarRow(const std::vector<std::uint32_t>& values, std::uint32_t planes, bool masked = false);
// ByteRun1: literals only, of at most `maxLiteral` bytes.
Bytes packLiterals(const Bytes& row, int maxLiteral = 128);
// ByteRun1 with runs for repeats of 3 or more.
Bytes packRuns(const Bytes& row);

// A whole image: pixel values row by row, stored plainly or packed.
struct Image {
    std::uint32_t width = 0, height = 0, planes = 0;
    std::uint8_t masking = 0, compression = 0;
    std::optional<std::vector<Rgb>> colors;
    std::optional<std::uint32_t> mode;
    std::vector<std::uint32_t> pixels;  // width * height values
    std::vector<Bytes> extra;           // whole chunks, after CAMG and before BODY

    Bytes bodyData() const;
    Bytes chunks() const;      // BMHD, CMAP, CAMG, the extra chunks, BODY
    Bytes file() const;        // FORM ILBM

    // FORM PBM: the pixels one byte each, rows of the width rounded up to
    // even (the extra byte 0xEE), each row plain or packed by itself.
    Bytes chunkyFile() const;
    // FORM ACBM: an ABIT chunk of plane 0 whole, then plane 1 and so on,
    // each plane `planes` rows of ((width + 15) / 16) * 2 bytes, plain.
    // Both forms put the extra chunks right before their image data.
    Bytes contiguousFile() const;
};

// An image of the given geometry, every pixel 0, no CMAP, stored plainly.
Image image(std::uint32_t width, std::uint32_t height, std::uint32_t planes);

// A multi-page file of `size` bytes (even), written sparse: its header, a
// member that is no page ("FILL") taking all the room the pages leave,
// then the pages. False, with no file, where the file system has no sparse
// files (the file would take its whole size on disk).
bool writeSparseCat(const std::string& path, std::int64_t size, const std::vector<Bytes>& pages);

// A file in a fresh temporary folder, removed with the folder at exit.
std::string writeTemp(const Bytes& bytes, const std::string& name = "image.iff");
std::string tempPath(const std::string& name);
Bytes readFile(const std::string& path);

}  // namespace ilbmtest
