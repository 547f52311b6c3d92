#include "tests/support/ilbm_builder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace ilbmtest {

void appendBe32(Bytes& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}
void appendBe16(Bytes& out, std::uint32_t value) {
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value));
}
void append(Bytes& out, const Bytes& more) { out.insert(out.end(), more.begin(), more.end()); }
// Byte by byte: GCC 12 under ThreadSanitizer takes a 4-byte range insert
// into an empty vector for an overflow (-Wstringop-overflow).
void appendId(Bytes& out, const char* id) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(id[i]));
}

Bytes chunk(const char* id, const Bytes& data, bool pad) {
    Bytes out;
    appendId(out, id);
    appendBe32(out, static_cast<std::uint32_t>(data.size()));
    append(out, data);
    if (pad && data.size() % 2 == 1) out.push_back(0);
    return out;
}

Bytes chunkWithLength(const char* id, std::uint32_t length, const Bytes& data) {
    Bytes out;
    appendId(out, id);
    appendBe32(out, length);
    append(out, data);
    return out;
}

Bytes form(const char* type, const std::vector<Bytes>& chunks) {
    Bytes inner;
    appendId(inner, type);
    for (const Bytes& c : chunks) append(inner, c);
    return chunk("FORM", inner);
}
Bytes form(const char* type, std::initializer_list<Bytes> chunks) {
    return form(type, std::vector<Bytes>(chunks));
}

Bytes cat(const std::vector<Bytes>& members) { return group("CAT ", "ILBM", members); }

Bytes group(const char* id, const char* type, const std::vector<Bytes>& members) {
    Bytes data;
    appendId(data, type);
    for (const Bytes& m : members) append(data, m);
    return chunk(id, data);
}

Bytes bmhdData(std::uint32_t width, std::uint32_t height, std::uint32_t planes, std::uint8_t masking,
               std::uint8_t compression) {
    Bytes d;
    appendBe16(d, width);
    appendBe16(d, height);
    appendBe16(d, 0);
    appendBe16(d, 0);
    d.push_back(static_cast<std::uint8_t>(planes));
    d.push_back(masking);
    d.push_back(compression);
    d.push_back(0);
    appendBe16(d, 0);
    d.push_back(1);
    d.push_back(1);
    appendBe16(d, width);
    appendBe16(d, height);
    return d;
}

Bytes bmhd(std::uint32_t width, std::uint32_t height, std::uint32_t planes, std::uint8_t masking,
           std::uint8_t compression) {
    return chunk("BMHD", bmhdData(width, height, planes, masking, compression));
}

Bytes cmap(const std::vector<Rgb>& colors) {
    Bytes d;
    for (const Rgb& c : colors) {
        d.push_back(c.r);
        d.push_back(c.g);
        d.push_back(c.b);
    }
    return chunk("CMAP", d);
}

Bytes camg(std::uint32_t mode) {
    Bytes d;
    appendBe32(d, mode);
    return chunk("CAMG", d);
}

Bytes planarRow(const std::vector<std::uint32_t>& values, std::uint32_t planes, bool masked) {
    const std::size_t planeBytes = (values.size() + 15) / 16 * 2;
    Bytes row((planes + (masked ? 1 : 0)) * planeBytes, 0);
    for (std::size_t x = 0; x < values.size(); ++x) {
        for (std::uint32_t k = 0; k < planes; ++k) {
            if (k < 32 && ((values[x] >> k) & 1u)) row[k * planeBytes + x / 8] |= static_cast<std::uint8_t>(0x80u >> (x % 8));
        }
        if (masked) row[planes * planeBytes + x / 8] |= static_cast<std::uint8_t>(0x80u >> (x % 8));
    }
    return row;
}

Bytes packLiterals(const Bytes& row, int maxLiteral) {
    Bytes out;
    for (std::size_t i = 0; i < row.size();) {
        const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(maxLiteral), row.size() - i);
        out.push_back(static_cast<std::uint8_t>(n - 1));
        out.insert(out.end(), row.begin() + static_cast<std::ptrdiff_t>(i),
                   row.begin() + static_cast<std::ptrdiff_t>(i + n));
        i += n;
    }
    return out;
}

Bytes packRuns(const Bytes& row) {
    Bytes out;
    std::size_t i = 0;
    while (i < row.size()) {
        std::size_t run = 1;
        while (i + run < row.size() && run < 128 && row[i + run] == row[i]) ++run;
        if (run >= 3) {
            out.push_back(static_cast<std::uint8_t>(1 - static_cast<int>(run)));
            out.push_back(row[i]);
            i += run;
            continue;
        }
        std::size_t end = i;
        while (end < row.size() && end - i < 128) {
            if (end + 2 < row.size() && row[end] == row[end + 1] && row[end] == row[end + 2]) break;
            ++end;
        }
        out.push_back(static_cast<std::uint8_t>(end - i - 1));
        out.insert(out.end(), row.begin() + static_cast<std::ptrdiff_t>(i),
                   row.begin() + static_cast<std::ptrdiff_t>(end));
        i = end;
    }
    return out;
}

Image image(std::uint32_t width, std::uint32_t height, std::uint32_t planes) {
    Image img;
    img.width = width;
    img.height = height;
    img.planes = planes;
    img.pixels.assign(static_cast<std::size_t>(width) * height, 0);
    return img;
}

Bytes Image::bodyData() const {
    Bytes body;
    for (std::uint32_t y = 0; y < height; ++y) {
        const std::vector<std::uint32_t> values(pixels.begin() + static_cast<std::ptrdiff_t>(y * width),
                                                pixels.begin() + static_cast<std::ptrdiff_t>((y + 1) * width));
        const Bytes row = planarRow(values, planes, masking == 1);
        append(body, compression == 0 ? row : packRuns(row));
    }
    return body;
}

Bytes Image::chunks() const {
    Bytes out = bmhd(width, height, planes, masking, compression);
    if (colors) append(out, cmap(*colors));
    if (mode) append(out, camg(*mode));
    for (const Bytes& c : extra) append(out, c);
    append(out, chunk("BODY", bodyData()));
    return out;
}

Bytes Image::file() const {
    Bytes inner;
    appendId(inner, "ILBM");
    append(inner, chunks());
    return chunk("FORM", inner);
}

Bytes Image::chunkyFile() const {
    Bytes body;
    for (std::uint32_t y = 0; y < height; ++y) {
        Bytes row;
        for (std::uint32_t x = 0; x < width; ++x) row.push_back(static_cast<std::uint8_t>(pixels[y * width + x]));
        if (width % 2 != 0) row.push_back(0xEE);
        append(body, compression == 0 ? row : packRuns(row));
    }
    std::vector<Bytes> parts = {bmhd(width, height, planes, masking, compression)};
    if (colors) parts.push_back(cmap(*colors));
    if (mode) parts.push_back(camg(*mode));
    parts.insert(parts.end(), extra.begin(), extra.end());
    parts.push_back(chunk("BODY", body));
    return form("PBM ", parts);
}

Bytes Image::contiguousFile() const {
    const std::size_t planeRowBytes = (width + 15) / 16 * 2;
    Bytes abit(planeRowBytes * height * planes, 0);
    for (std::uint32_t p = 0; p < planes; ++p)
        for (std::uint32_t y = 0; y < height; ++y)
            for (std::uint32_t x = 0; x < width; ++x)
                if ((pixels[y * width + x] >> p) & 1u)
                    abit[(p * height + y) * planeRowBytes + x / 8] |= static_cast<std::uint8_t>(0x80u >> (x % 8));
    std::vector<Bytes> parts = {bmhd(width, height, planes, masking, 0)};
    if (colors) parts.push_back(cmap(*colors));
    if (mode) parts.push_back(camg(*mode));
    parts.insert(parts.end(), extra.begin(), extra.end());
    parts.push_back(chunk("ABIT", abit));
    return form("ACBM", parts);
}

namespace {

const std::filesystem::path& tempFolder() {
    static const std::filesystem::path folder = [] {
        char pattern[] = "/tmp/ilbmtest-XXXXXX";
        const char* made = mkdtemp(pattern);
        if (made == nullptr) throw std::runtime_error("cannot make a temporary folder");
        std::filesystem::path path(made);
        static const std::string kept = path.string();
        std::atexit([] { std::filesystem::remove_all(kept); });
        return path;
    }();
    return folder;
}

}  // namespace

std::string tempPath(const std::string& name) {
    static std::atomic<int> serial{0};
    return (tempFolder() / (std::to_string(serial++) + "-" + name)).string();
}

bool writeSparseCat(const std::string& path, std::int64_t size, const std::vector<Bytes>& pages) {
    std::int64_t pagesSize = 0;
    for (const Bytes& page : pages) pagesSize += static_cast<std::int64_t>(page.size());
    const std::int64_t filler = size - 12 - pagesSize;
    if (filler < 12 || filler % 2 != 0) throw std::invalid_argument("no room for the filler");
    Bytes head = {'C', 'A', 'T', ' ', 0, 0, 0, 0, 'I', 'L', 'B', 'M', 'F', 'I', 'L', 'L', 0, 0, 0, 0, 'N', 'O', 'N', 'E'};
    for (int i = 0; i < 4; ++i) {
        head[4 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>((size - 8) >> (24 - 8 * i));
        head[16 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>((filler - 8) >> (24 - 8 * i));
    }
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) throw std::runtime_error("cannot create " + path);
    bool written = ::pwrite(fd, head.data(), head.size(), 0) == static_cast<ssize_t>(head.size());
    off_t at = static_cast<off_t>(12 + filler);
    for (const Bytes& page : pages) {
        written = written && ::pwrite(fd, page.data(), page.size(), at) == static_cast<ssize_t>(page.size());
        at += static_cast<off_t>(page.size());
    }
    struct stat st {};
    const bool sparse = ::fstat(fd, &st) == 0 && st.st_blocks * 512 < size / 2;
    ::close(fd);
    if (!written) throw std::runtime_error("cannot write " + path);
    if (!sparse) std::remove(path.c_str());
    return sparse;
}

std::string writeTemp(const Bytes& bytes, const std::string& name) {
    const std::string path = tempPath(name);
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path);
    return path;
}

Bytes readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::optional<std::vector<CatMember>> catMembers(const Bytes& file) {
    if (file.size() < 12) return std::nullopt;
    auto be32 = [&](std::size_t at) {
        return static_cast<std::uint32_t>(file[at]) << 24 | static_cast<std::uint32_t>(file[at + 1]) << 16 |
               static_cast<std::uint32_t>(file[at + 2]) << 8 | file[at + 3];
    };
    auto idAt = [&](std::size_t at, const char* id) { return std::memcmp(file.data() + at, id, 4) == 0; };
    std::vector<CatMember> members;
    std::size_t at = 12;
    while (at < file.size()) {
        if (file.size() - at < 12) return std::nullopt;
        const std::uint64_t length = be32(at + 4);
        const std::uint64_t extent = 8 + length + (length & 1);
        if (length < 4 || extent > file.size() - at) return std::nullopt;
        const auto begin = file.begin() + static_cast<std::ptrdiff_t>(at);
        members.push_back({Bytes(begin, begin + static_cast<std::ptrdiff_t>(extent)),
                           idAt(at, "FORM") && idAt(at + 8, "ILBM")});
        at += static_cast<std::size_t>(extent);
    }
    return members;
}

}  // namespace ilbmtest
