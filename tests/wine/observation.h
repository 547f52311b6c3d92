// Shared by the native reference and the Windows test host, which must not
// share anything else: the case list and the record of what a host saw from
// one call, as "key value" lines, written the same way on both sides so the
// two can be compared line by line.
#pragma once
#include <cstdint>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace winetest {

using Bytes = std::vector<std::uint8_t>;

inline std::string hex(const std::uint8_t* data, std::size_t size) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(size * 2);
    for (std::size_t i = 0; i < size; ++i) {
        out.push_back(digits[data[i] >> 4]);
        out.push_back(digits[data[i] & 15]);
    }
    return out;
}

// A delivered row as compared: the bits after its last pixel cleared, since
// the bytes after a HAM row's last pixel are whatever the kernel block held.
inline Bytes pixelBits(const std::uint8_t* row, std::size_t size, std::int64_t width, std::int64_t bitsPerPixel) {
    Bytes out(row, row + size);
    const std::int64_t used = width * bitsPerPixel;
    for (std::int64_t bit = used; bit < static_cast<std::int64_t>(size) * 8; ++bit) {
        out[static_cast<std::size_t>(bit >> 3)] &= static_cast<std::uint8_t>(~(0x80u >> (bit & 7)));
    }
    return out;
}

struct Observation {
    std::vector<std::string> lines;

    void note(const std::string& key, long long value) { lines.push_back(key + " " + std::to_string(value)); }
    void note(const std::string& key, const std::string& value) { lines.push_back(key + " " + value); }
    void noteBytes(const std::string& key, const std::uint8_t* data, std::size_t size) {
        lines.push_back(key + " " + std::to_string(size) + " " + hex(data, size));
    }
};

inline Bytes readBytes(const std::string& path, bool* found = nullptr) {
    Bytes out;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (found != nullptr) *found = file != nullptr;
    if (file == nullptr) return out;
    std::uint8_t chunk[4096];
    std::size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) out.insert(out.end(), chunk, chunk + got);
    std::fclose(file);
    return out;
}

inline bool writeBytes(const std::string& path, const Bytes& bytes) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && ok;
}

// A file's state after a call: absent, or its size and bytes.
inline void noteFile(Observation& seen, const std::string& path) {
    bool found = false;
    const Bytes bytes = readBytes(path, &found);
    if (found) {
        seen.noteBytes("file", bytes.data(), bytes.size());
    } else {
        seen.note("file", "absent");
    }
}

inline bool writeLines(const std::string& path, const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return writeBytes(path, Bytes(text.begin(), text.end()));
}

inline std::vector<std::string> readLines(const std::string& path, bool* found = nullptr) {
    const Bytes bytes = readBytes(path, found);
    std::vector<std::string> lines;
    std::string line;
    for (const std::uint8_t c : bytes) {
        if (c == '\n') {
            lines.push_back(line);
            line.clear();
        } else {
            line.push_back(static_cast<char>(c));
        }
    }
    if (!line.empty()) lines.push_back(line);
    return lines;
}

// One line of the case list: "kind name key=value ...".
struct Case {
    std::string kind;
    std::string name;
    std::map<std::string, std::string> fields;

    std::string text(const std::string& key) const {
        const auto it = fields.find(key);
        return it == fields.end() ? std::string() : it->second;
    }
    bool has(const std::string& key) const { return fields.count(key) != 0; }
    // Numbers may be written in decimal or 0x hex, negative or not.
    long long number(const std::string& key) const { return std::stoll(text(key), nullptr, 0); }
};

inline std::string caseLine(const Case& c) {
    std::string line = c.kind + " " + c.name;
    for (const auto& [key, value] : c.fields) line += " " + key + "=" + value;
    return line;
}

inline Case parseCase(const std::string& line) {
    Case c;
    std::istringstream in(line);
    in >> c.kind >> c.name;
    std::string field;
    while (in >> field) {
        const std::size_t eq = field.find('=');
        if (eq != std::string::npos) c.fields[field.substr(0, eq)] = field.substr(eq + 1);
    }
    return c;
}

}  // namespace winetest
