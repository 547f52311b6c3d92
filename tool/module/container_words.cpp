#include "tool/module/container_words.h"

#include <cstdint>
#include <cstring>
#include <algorithm>
#include <fstream>
#include <vector>

#include "host/read_forms.h"

namespace ilbmtool {

namespace {

struct FormKind {
    const char* type;
    const char* what;
};

// Common IFF forms the module does not read, named so that a person knows
// what the file is.
constexpr FormKind kOtherForms[] = {
    {"8SVX", "a sound sample"}, {"AIFF", "a sound file"}, {"SMUS", "a music score"},
    {"FTXT", "formatted text"}, {"YUVN", "a YUV image"},
};

// "ILBM, PBM, ..., RGFX images and ANIM animations": the forms the module
// reads, as it lists them.
std::string readFormsWords() {
    std::vector<std::string> images, animations;
    for (const FltReadForm& form : FLT_READ_FORMS) {
        std::string type = form.type;
        while (!type.empty() && type.back() == ' ') type.pop_back();
        (form.isAnimation ? animations : images).push_back(type);
    }
    const auto listed = [](const std::vector<std::string>& types) {
        std::string text;
        for (std::size_t i = 0; i < types.size(); ++i) {
            if (i > 0) text += i + 1 == types.size() ? " and " : ", ";
            text += types[i];
        }
        return text;
    };
    return listed(images) + " images and " + listed(animations) + " animations";
}

std::string typeText(const unsigned char* type) {
    std::string text(reinterpret_cast<const char*>(type), 4);
    for (char& c : text) {
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) c = '?';
    }
    return text;
}

std::uint32_t be32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
           static_cast<std::uint32_t>(p[2]) << 8 | p[3];
}

std::optional<std::string> lengthProblem(std::uint32_t length, std::uint64_t size) {
    const std::uint64_t claimed = std::uint64_t{length} + 8;
    if (claimed > size) {
        return "is cut short: its length field gives " + std::to_string(claimed) + " bytes, but the file holds " +
               std::to_string(size);
    }
    // Missing only the final pad byte: the module reads the file.
    if ((length & 1) != 0 && claimed == size) return std::nullopt;
    const std::uint64_t whole = claimed + (length & 1);
    if (whole < size) {
        return "has " + std::to_string(size - whole) + " bytes after the end its length field gives";
    }
    return std::nullopt;
}

struct Head {
    unsigned char bytes[12] = {};
    std::streamsize got = 0;
    std::uint64_t size = 0;
    bool known = false;
};

Head readHead(const std::string& path) {
    Head head;
    std::ifstream in(path, std::ios::binary);
    in.read(reinterpret_cast<char*>(head.bytes), sizeof head.bytes);
    head.got = in.gcount();
    in.clear();
    in.seekg(0, std::ios::end);
    const auto end = in.tellg();
    if (!in || end < 0) return head;
    head.size = static_cast<std::uint64_t>(end);
    head.known = true;
    return head;
}

}  // namespace

bool catLacksFinalPad(const std::string& path) {
    const Head head = readHead(path);
    if (!head.known || head.got < 12 || std::memcmp(head.bytes, "CAT ", 4) != 0) return false;
    const std::uint32_t length = be32(head.bytes + 4);
    return (length & 1) != 0 && std::uint64_t{length} + 8 == head.size;
}

std::optional<std::string> containerProblem(const std::string& path) {
    const Head read = readHead(path);
    if (!read.known) return std::nullopt;
    const unsigned char* head = read.bytes;
    const std::uint64_t size = read.size;
    if (read.got < 12) return "is too short for an IFF file (" + std::to_string(size) + " bytes)";

    const bool form = std::memcmp(head, "FORM", 4) == 0;
    // A LIST is read as a multi-page file, its PROPs giving the properties
    // of its pages.
    const bool cat = std::memcmp(head, "CAT ", 4) == 0 || std::memcmp(head, "LIST", 4) == 0;
    if (std::memcmp(head, "PROP", 4) == 0) {
        return "is an IFF PROP group (properties shared by the images of a LIST), which stands only inside a "
               "LIST: the module reads single images and multi-page CAT and LIST files";
    }
    if (!form && !cat) return "is not an IFF file: it starts with neither FORM, CAT nor LIST";
    if (form) {
        const std::string type = typeText(head + 8);
        bool read = false;
        for (const FltReadForm& known : FLT_READ_FORMS) read = read || type == known.type;
        if (!read) {
            std::string what = "an IFF form of type \"" + type + "\"";
            for (const FormKind& kind : kOtherForms) {
                if (type == kind.type) what += " (" + std::string(kind.what) + ")";
            }
            return "is " + what + ", which the module does not read: it reads " + readFormsWords();
        }
    }
    return lengthProblem(be32(head + 4), size);
}

namespace {

bool isFormOf(const std::string& path, const char* type) {
    std::ifstream in(path, std::ios::binary);
    unsigned char head[12] = {};
    in.read(reinterpret_cast<char*>(head), sizeof head);
    return in.gcount() == 12 && std::memcmp(head, "FORM", 4) == 0 && std::memcmp(head + 8, type, 4) == 0;
}

}  // namespace

bool isAnimation(const std::string& path) { return isFormOf(path, "ANIM"); }

bool isDeep(const std::string& path) { return isFormOf(path, "DEEP"); }

bool isRgfx(const std::string& path) { return isFormOf(path, "RGFX"); }

std::string groupName(const std::string& path) {
    const Head head = readHead(path);
    if (head.got < 12) return "";
    if (std::memcmp(head.bytes, "CAT ", 4) == 0) return "CAT";
    if (std::memcmp(head.bytes, "LIST", 4) == 0) return "LIST";
    if (std::memcmp(head.bytes, "FORM", 4) != 0) return "";
    std::string type = typeText(head.bytes + 8);
    while (!type.empty() && type.back() == ' ') type.pop_back();
    return type;
}

std::string deltaMethodWords(int method) {
    switch (method) {
        case 1: return "method 1 (XOR of a whole picture)";
        case 2: return "method 2 (long-word delta)";
        case 3: return "method 3 (word delta)";
        case 4: return "method 4 (general word or long-word delta)";
        case 6: return "method 6 (stereo byte vertical delta)";
        case 74: return "method 74 ('J')";
        default: return "method " + std::to_string(method) + " (not one the format names)";
    }
}

namespace {

// The chunk headers of the group from `at` to `end`, each as (id, data
// offset, length); stops at the first that does not fit.
struct ChunkHeader {
    std::string id;
    std::uint64_t data = 0;
    std::uint32_t length = 0;
};

std::vector<ChunkHeader> chunkHeaders(std::ifstream& in, std::uint64_t at, std::uint64_t end) {
    std::vector<ChunkHeader> chunks;
    while (at + 8 <= end) {
        unsigned char header[8];
        in.seekg(static_cast<std::streamoff>(at));
        if (!in.read(reinterpret_cast<char*>(header), 8)) break;
        const std::uint32_t length = be32(header + 4);
        if (at + 8 + length > end) break;
        chunks.push_back({std::string(reinterpret_cast<const char*>(header), 4), at + 8, length});
        at += 8 + std::uint64_t{length} + (length & 1);
    }
    return chunks;
}

}  // namespace

std::optional<std::string> missingVerticalPlanes(const std::string& path) {
    const Head head = readHead(path);
    if (!head.known || head.got < 12 || std::memcmp(head.bytes, "FORM", 4) != 0 ||
        std::memcmp(head.bytes + 8, "ILBM", 4) != 0)
        return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    const std::uint64_t end = std::min<std::uint64_t>(head.size, std::uint64_t{be32(head.bytes + 4)} + 8);
    int planes = -1, compression = -1;
    for (const ChunkHeader& chunk : chunkHeaders(in, 12, end)) {
        if (chunk.id == "BMHD" && chunk.length >= 20) {
            unsigned char bmhd[20];
            in.clear();
            in.seekg(static_cast<std::streamoff>(chunk.data));
            if (!in.read(reinterpret_cast<char*>(bmhd), 20)) return std::nullopt;
            planes = bmhd[8] + (bmhd[9] == 1 ? 1 : 0);
            compression = bmhd[10];
        }
        if (chunk.id != "BODY") continue;
        if (compression != 2) return std::nullopt;
        in.clear();
        int found = 0;
        for (const ChunkHeader& inner : chunkHeaders(in, chunk.data, chunk.data + chunk.length))
            if (inner.id == "VDAT") ++found;
        if (found >= planes) return std::nullopt;
        return "has " + std::to_string(found) + (found == 1 ? " VDAT chunk" : " VDAT chunks") + " for its " +
               std::to_string(planes) +
               " planes: its compression 2 (vertical run-length) stores each plane in a VDAT chunk of its own";
    }
    return std::nullopt;
}

bool catHoldsList(const std::string& path) {
    const Head head = readHead(path);
    if (!head.known || head.got < 12 || std::memcmp(head.bytes, "CAT ", 4) != 0) return false;
    std::ifstream in(path, std::ios::binary);
    for (const ChunkHeader& member : chunkHeaders(in, 12, head.size))
        if (member.id == "LIST") return true;
    return false;
}

namespace {

// The chunks of a FORM of `type` filling the file (as its length gives it),
// or nothing for another file.
std::optional<std::vector<ChunkHeader>> formChunks(std::ifstream& in, const std::string& path, const char* type) {
    const Head head = readHead(path);
    if (!head.known || head.got < 12 || std::memcmp(head.bytes, "FORM", 4) != 0 ||
        std::memcmp(head.bytes + 8, type, 4) != 0)
        return std::nullopt;
    const std::uint64_t end = std::min<std::uint64_t>(head.size, std::uint64_t{be32(head.bytes + 4)} + 8);
    return chunkHeaders(in, 12, end);
}

}  // namespace

std::optional<std::string> colourMapOnly(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const auto chunks = formChunks(in, path, "ILBM");
    if (!chunks) return std::nullopt;
    bool colours = false;
    for (const ChunkHeader& chunk : *chunks) {
        if (chunk.id == "BODY" || chunk.id == "body") return std::nullopt;
        colours = colours || chunk.id == "CMAP" || chunk.id == "cmap";
    }
    if (!colours) return std::nullopt;
    return std::string("holds a colour map and no picture: it has a CMAP but no BODY (a palette file)");
}

std::optional<std::string> shortTvdcTable(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const auto chunks = formChunks(in, path, "DEEP");
    if (!chunks) return std::nullopt;
    for (const ChunkHeader& chunk : *chunks) {
        if (chunk.id == "DBOD") break;
        if (chunk.id == "TVDC" && chunk.length < 32)
            return "has a TVDC table of " + std::to_string(chunk.length) +
                   " bytes: it holds 16 values of 2 bytes each (32 bytes)";
    }
    return std::nullopt;
}

}  // namespace ilbmtool
