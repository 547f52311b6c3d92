// fltDeletePage and page-placing fltSave (append, replace, insert) on an
// arbitrary file that starts with "CAT ". Input: one byte giving the number
// of operations (1 to 3), three operations of 4 bytes each (kind, page
// number, image depth and height, image width), then the file, whose first
// four bytes are forced to "CAT ".
//
// After each call, whatever the file held:
// - nothing leaked, the conversion ended, the bitmap got its rows and
//   orientation back;
// - on success the "CAT " length is the file size - 8, and when every page
//   passed fltInfo before, every page still does;
// - a refused deletion leaves the file byte for byte as it was; a failed
//   save leaves it as it was or with its "CAT " length fixed.
// When the file's members fill it exactly (and none is a LIST), the result
// is also computed from the page rules on the list of members, and the
// file must equal it.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "core/result_codes.h"
#include "fuzz/fuzz_support.h"
#include "host/entry_points.h"
#include "host/kernel_services.h"
#include "tests/support/ilbm_builder.h"
#include "tests/support/test_host.h"

using namespace ilbm;

using ilbmtest::Bytes;

namespace {

constexpr std::size_t kOperations = 3;
constexpr std::size_t kOperationBytes = 4;
constexpr std::size_t kHeader = 1 + kOperations * kOperationBytes;
// fltInfo walks the members up to the page asked for: checking every page
// costs the square of the member count, so only the first pages are checked.
constexpr std::int32_t kMaxCheckedPages = 24;
constexpr std::int32_t kDepths[] = {1, 2, 3, 4, 5, 6, 7, 8, 24};

enum class Kind { Delete, Append, Replace, Insert, ReplaceAndInsert, NoPlacement };

struct Operation {
    Kind kind;
    std::int32_t page;
    std::int32_t bitsPerPixel, width, height;
    bool bottomUp;
    std::uint32_t seed;
};

Operation decodeOperation(const std::uint8_t* op) {
    static constexpr Kind kinds[] = {Kind::Delete, Kind::Append, Kind::Replace, Kind::Insert,
                                     Kind::ReplaceAndInsert, Kind::NoPlacement, Kind::Delete, Kind::Replace};
    Operation o{};
    o.kind = kinds[op[0] & 7];
    // Small numbers mostly, and the ends of the signed range.
    const auto raw = static_cast<std::int8_t>(op[1]);
    o.page = raw == 127 ? INT32_MAX : raw == -128 ? INT32_MIN : raw;
    o.bitsPerPixel = kDepths[op[2] % 9];
    o.height = op[2] / 9 % 6;
    o.width = 1 + op[3] % 48;
    o.bottomUp = (op[0] & 8) != 0;
    o.seed = static_cast<std::uint32_t>(op[0]) << 16 | static_cast<std::uint32_t>(op[2]) << 8 | op[3];
    return o;
}

std::uint32_t be32(const Bytes& b, std::size_t at) {
    return static_cast<std::uint32_t>(b[at]) << 24 | static_cast<std::uint32_t>(b[at + 1]) << 16 |
           static_cast<std::uint32_t>(b[at + 2]) << 8 | b[at + 3];
}

bool idAt(const Bytes& b, std::size_t at, const char* id) { return std::memcmp(b.data() + at, id, 4) == 0; }

bool catLengthMatches(const Bytes& file) { return file.size() >= 8 && be32(file, 4) + 8ull == file.size(); }

using Member = ilbmtest::CatMember;

// The members when they fill the file exactly (each with its pad byte) and
// the "CAT " length agrees; nothing otherwise. Nothing for a file with a
// LIST among its members either: the module walks into a LIST (its pages
// are pages, read but never edited, and its members must fit it), which
// this list of members does not model.
std::optional<std::vector<Member>> wellFormedMembers(const Bytes& file) {
    if (file.size() < 12 || !idAt(file, 0, "CAT ") || !catLengthMatches(file)) return std::nullopt;
    std::optional<std::vector<Member>> members = ilbmtest::catMembers(file);
    if (!members) return members;
    for (const Member& m : *members)
        if (m.bytes.size() >= 4 && std::memcmp(m.bytes.data(), "LIST", 4) == 0) return std::nullopt;
    return members;
}

std::int32_t pageCount(const std::vector<Member>& members) {
    return static_cast<std::int32_t>(std::count_if(members.begin(), members.end(), [](const Member& m) { return m.page; }));
}

// Index in `members` of page `page` by the module's rule: 0 is page 1, a
// number no page reaches (negative ones too) the last page. -1: no page.
std::ptrdiff_t pageIndex(const std::vector<Member>& members, std::int32_t page) {
    const std::int32_t wanted = page == 0 ? 1 : page;
    std::ptrdiff_t last = -1;
    std::int32_t count = 0;
    for (std::size_t i = 0; i < members.size(); ++i) {
        if (!members[i].page) continue;
        last = static_cast<std::ptrdiff_t>(i);
        if (++count == wanted) break;
    }
    return last;
}

// The new page, last in `members`, moved before page `page`.
void insertLast(std::vector<Member>& members, std::int32_t page) {
    const std::ptrdiff_t target = pageIndex(members, page);
    const auto last = static_cast<std::ptrdiff_t>(members.size()) - 1;
    if (target < 0 || target == last) return;
    Member moved = members.back();
    members.pop_back();
    members.insert(members.begin() + target, std::move(moved));
}

// The members after a successful save of `page` with the given kind.
std::vector<Member> placedMembers(std::vector<Member> members, const Bytes& newPage, Kind kind, std::int32_t page) {
    members.push_back({newPage, true});
    if (kind == Kind::Append || kind == Kind::NoPlacement) return members;
    if (kind == Kind::Insert) {
        insertLast(members, page);
        return members;
    }
    const std::int32_t count = pageCount(members);
    if (count == 1) return members;
    const std::int32_t target =
        static_cast<std::uint32_t>(count) > static_cast<std::uint32_t>(page) ? page : count - 1;
    const std::ptrdiff_t cut = pageIndex(members, target);
    const bool justBefore = cut == static_cast<std::ptrdiff_t>(members.size()) - 2;
    members.erase(members.begin() + cut);
    if (!justBefore) insertLast(members, page);
    return members;
}

Bytes fileOf(const Bytes& header, const std::vector<Member>& members) {
    Bytes out(header.begin(), header.begin() + 12);
    for (const Member& m : members) out.insert(out.end(), m.bytes.begin(), m.bytes.end());
    const auto length = static_cast<std::uint32_t>(out.size() - 8);
    for (int i = 0; i < 4; ++i) out[4 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(length >> (24 - 8 * i));
    return out;
}

Bytes readBack(const std::string& path) {
    Bytes bytes;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) fuzzsupport::fail("cannot read the scratch file back");
    std::uint8_t buffer[4096];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.insert(bytes.end(), buffer, buffer + got);
    std::fclose(f);
    return bytes;
}

// Whether every page the file reports (up to kMaxCheckedPages) passes fltInfo.
bool everyPageDescribed(const std::string& path) {
    const std::int32_t file = krnOpen(path.c_str(), KRN_O_UNTRANSLATED, KRN_PERM_READ);
    if (file < 0) fuzzsupport::fail("cannot open the scratch file");
    FileInfo first{};
    bool all = fuzzsupport::describePage(file, 1, first);
    const std::int32_t pages = all ? std::min(first.pageCount, kMaxCheckedPages) : 0;
    for (std::int32_t page = 2; all && page <= pages; ++page) {
        FileInfo info{};
        all = fuzzsupport::describePage(file, static_cast<std::uint32_t>(page), info) &&
              info.pageNumber == static_cast<std::uint32_t>(page);
    }
    krnClose(file);
    return all;
}

struct SaveOutcome {
    std::int32_t result;
    bool hostKept;  // conversion ended, rows and orientation given back
};

SaveOutcome save(const std::string& path, const Operation& op, std::int32_t formatId) {
    const std::int32_t orientation = op.bottomUp ? ORIENTATION_BOTTOM_UP : ORIENTATION_TOP_DOWN;
    const auto pixels = static_cast<std::size_t>(op.width) * static_cast<std::size_t>(op.height);
    ilbmtest::HostBitmap bitmap = ilbmtest::makeBitmap(
        op.width, op.height, op.bitsPerPixel, ilbmtest::randomPixels(pixels, op.bitsPerPixel, op.seed), orientation);
    const Bytes rows = bitmap.rows;
    ilbmtest::TestHost host;
    host.colors = ilbmtest::randomColors(256, op.seed);
    ilbmtest::SaveOptions options;
    options.formatId = formatId;
    options.placementPage = static_cast<std::uint32_t>(op.page);
    switch (op.kind) {
        case Kind::Replace: options.placementFlags = PLACE_REPLACE; break;
        case Kind::Insert: options.placementFlags = PLACE_INSERT; break;
        case Kind::ReplaceAndInsert: options.placementFlags = PLACE_REPLACE | PLACE_INSERT; break;
        case Kind::NoPlacement:
            options.placementFlags = PLACE_REPLACE | PLACE_INSERT;
            options.flags = SAVE_FLAG_NO_PLACEMENT;
            break;
        default: break;
    }
    const std::int32_t result = ilbmtest::saveBitmap(path, bitmap, host, options);
    const bool kept = host.begins == 1 && host.ends == 1 && !host.endMisused && bitmap.rows == rows &&
                      bitmap.descriptor.orientation == orientation;
    return {result, kept};
}

// The image as fltSave writes it on its own: the bytes a new page must have.
Bytes singleImage(const std::string& path, const Operation& op) {
    const SaveOutcome out = save(path, op, FMT_ILBM);
    if (out.result != FLT_SUCCESS || !out.hostKept) fuzzsupport::fail("a single-image save failed");
    Bytes bytes = readBack(path);
    std::remove(path.c_str());
    return bytes;
}

std::int32_t expectedDeleteResult(const std::vector<Member>& members, std::int32_t page) {
    const std::int32_t count = pageCount(members);
    if (count < 1 || count < page || page == 0) return FLT_ERR_BAD_PAGE_NUMBER;
    if (count == 1) return FLT_ERR_ONLY_PAGE;
    return FLT_SUCCESS;
}

void runOperation(const std::string& path, const Operation& op) {
    const fuzzsupport::KernelCounts before = fuzzsupport::kernelCounts();
    const Bytes old = readBack(path);
    const std::optional<std::vector<Member>> members = wellFormedMembers(old);
    const bool allDescribed = everyPageDescribed(path);
    Bytes newPage;
    if (op.kind != Kind::Delete) newPage = singleImage(path + ".page", op);
    fuzzsupport::requireNoLeak(before, "the checks");

    std::int32_t result = 0;
    if (op.kind == Kind::Delete) {
        DeletePageRequest request{path.c_str(), op.page};
        result = fltDeletePage(&request);
        fuzzsupport::requireNoLeak(before, "fltDeletePage");
    } else {
        const SaveOutcome out = save(path, op, FMT_ILBM_CAT);
        result = out.result;
        fuzzsupport::requireNoLeak(before, "fltSave");
        if (!out.hostKept) fuzzsupport::fail("the host's conversion or bitmap not given back");
    }
    const Bytes now = readBack(path);

    if (result == FLT_SUCCESS) {
        if (!catLengthMatches(now)) fuzzsupport::fail("CAT length not the file size - 8 after success");
        if (allDescribed && !everyPageDescribed(path)) fuzzsupport::fail("a page no longer passes fltInfo");
    } else if (op.kind == Kind::Delete) {
        if (now != old) fuzzsupport::fail("a refused deletion changed the file");
    } else if (now != old && !catLengthMatches(now)) {
        fuzzsupport::fail("a failed save left the file changed with a wrong CAT length");
    }

    if (!members) return;
    if (op.kind == Kind::Delete) {
        if (result != expectedDeleteResult(*members, op.page)) fuzzsupport::fail("deletion result off the rules");
        if (result != FLT_SUCCESS) return;
        std::vector<Member> left = *members;
        left.erase(left.begin() + pageIndex(left, op.page));
        if (now != fileOf(old, left)) fuzzsupport::fail("deletion left other bytes than the page rules give");
        return;
    }
    if (result != FLT_SUCCESS) fuzzsupport::fail("a save into a well-formed file failed");
    if (now != fileOf(old, placedMembers(*members, newPage, op.kind, op.page)))
        fuzzsupport::fail("save left other bytes than the page rules give");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < kHeader) return 0;
    const fuzzsupport::KernelCounts before = fuzzsupport::kernelCounts();
    Bytes file(data + kHeader, data + size);
    if (file.size() < 4) file.resize(4, 0);
    std::memcpy(file.data(), "CAT ", 4);
    const std::string& path = fuzzsupport::writeScratch(file.data(), file.size());

    const std::size_t operations = 1 + data[0] % kOperations;
    for (std::size_t i = 0; i < operations; ++i) runOperation(path, decodeOperation(data + 1 + i * kOperationBytes));
    fuzzsupport::requireNoLeak(before, "the input");
    return 0;
}
