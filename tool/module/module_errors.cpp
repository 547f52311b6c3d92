#include "tool/module/module_errors.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <filesystem>

#include "core/result_codes.h"
#include "host/read_forms.h"
#include "tool/module/container_words.h"
#include "tool/base/failure.h"
#include "tool/base/path_parts.h"
#include "tool/module/ilbm_host.h"

namespace ilbmtool {

namespace {

std::string pageMissing(const ErrorSubject& s) {
    std::string text = "page " + std::to_string(s.page) + " does not exist";
    if (s.pageCount >= 0) text += ": the file has " + pagesPhrase(s.pageCount);
    return text;
}

// A frame of an animation whose delta method the module does not decode:
// the module names the method as the page's compression.
std::optional<std::string> unknownDelta(const ErrorSubject& s) {
    if (!isAnimation(s.file)) return std::nullopt;
    PageInfo info;
    const auto page = static_cast<std::uint32_t>(s.page > 0 ? s.page : 1);
    if (queryPage(s.file, page, info) != MODULE_SUCCESS) return std::nullopt;
    const std::string prefix = "Delta Method ";
    if (info.compression.rfind(prefix, 0) != 0) return std::nullopt;
    const int method = std::atoi(info.compression.c_str() + prefix.size());
    return "frame " + std::to_string(info.page) + " is coded with animation delta " + deltaMethodWords(method) +
           ", which the module does not decode: it decodes methods 0 (a whole BODY), 5, 7 and 8";
}

// A page of an animation that does not decode: its frames are decoded
// before its first row, so the damage is in its frame or in one it is
// built on (its ANHD says which).
std::optional<std::string> damagedFrame(const ErrorSubject& s) {
    if (s.page <= 0 || !isAnimation(s.file)) return std::nullopt;
    const std::string frame = "frame " + std::to_string(s.page);
    if (s.framesBeforeDecoded)
        return frame + " is damaged: its delta (DLTA), ANHD or BODY does not decode, so it and the frames built on "
                       "it cannot be shown";
    return frame + " cannot be decoded: its delta (DLTA), ANHD or BODY, or that of a frame it is built on, is "
                   "damaged";
}

std::string unsupported(const ErrorSubject& s) {
    switch (s.road) {
        case Road::Save:
        case Road::SaveIntoPages:
            return "is an image the module does not save (it answered \"unsupported\"): it saves images at least "
                   "one pixel wide, as a FORM ILBM or as a page of a CAT";
        case Road::Delete:
            return "has a page the module does not delete (it answered \"unsupported\")";
        case Road::Load:
            if (auto delta = unknownDelta(s)) return *delta;
            // A load only says so when rows do not unpack under a
            // compression other than ByteRun1, or a true-colour image's
            // data are in a compression the module does not decode.
            if (isRgfx(s.file))
                return "uses a compression the module does not know: of FORM RGFX it reads uncompressed RBOD "
                       "pixels only (not XPK or other packed ones)";
            return "uses a compression the module does not know: it reads plain rows, ByteRun1 and the "
                   "vertical run-length VDAT chunks of compression 2 (and, for FORM DEEP, TVDC; for RGB8 and "
                   "RGBN, their run-length words) only";
        default:
            if (auto problem = containerProblem(s.file)) return *problem;
            if (isDeep(s.file))
                return "uses a FORM DEEP layout the module does not read: it reads 3 or 4 elements (red, green, "
                       "blue and alpha, each once), all of 8 or all of 16 bits, stored plainly, run-length or "
                       "TVDC (of 8-bit elements)";
            if (isRgfx(s.file))
                return "uses a FORM RGFX layout the module does not read: it reads chunky pixels of 1 to 8 bits "
                       "in a byte each (bitmap type 1) and 24-bit RGB triples (type 2), each row as long as its "
                       "pixels, not planar bytes (type 0) or other types";
            return "uses a feature the module does not read (16 bitplanes, a colour map with more "
                   "than 8 bitplanes, or a PBM file of other than 8 planes or with a mask plane)";
    }
}

std::string badFormat(const ErrorSubject& s) {
    switch (s.road) {
        case Road::Load:
            if (s.rowsDone > 0)
                return "the image data is damaged or cut short after row " + std::to_string(s.rowsDone);
            if (auto frame = damagedFrame(s)) return *frame;
            if (auto problem = containerProblem(s.file)) return *problem;
            if (auto planes = missingVerticalPlanes(s.file)) return *planes;
            if (auto palette = colourMapOnly(s.file)) return *palette;
            if (auto table = shortTvdcTable(s.file)) return *table;
            return "not an ILBM or CAT file, or its image data is damaged";
        case Road::SaveIntoPages:
            if (isAnimation(s.file)) return "is an animation (FORM ANIM): its frames are read as pages, but none can be added to it";
            return "is not a multi-page (CAT) file, so no page can be added to it";
        case Road::Delete:
            if (isAnimation(s.file)) return "is an animation (FORM ANIM): its frames are read as pages, but none can be deleted";
            return "is not a multi-page (CAT) file: only pages of a multi-page file can be deleted";
        default:
            if (auto problem = containerProblem(s.file)) return *problem;
            // The length field matches the size here: the damage is inside.
            if (auto palette = colourMapOnly(s.file)) return *palette;
            if (auto table = shortTvdcTable(s.file)) return *table;
            if (isAnimation(s.file))
                return "is damaged inside: a chunk or frame header does not fit in the group that holds it, or "
                       "a frame lacks its ANHD, its BODY or a whole DLTA";
            if (isDeep(s.file))
                return "is damaged inside: a chunk header does not fit in the group that holds it, or the DGBL "
                       "or DPEL header is missing or cut short";
            if (isRgfx(s.file))
                return "is damaged inside: a chunk header does not fit in the group that holds it, the RGHD "
                       "header is missing, cut short or gives no pixels, the RCOL colour table holds no colour, "
                       "or there is no RBOD";
            return "is damaged inside: a chunk or member header does not fit in the group that holds it, or "
                   "the BMHD or the chunks after it are cut short";
    }
}

// The header reader fails to read only when the file ends too soon: before
// its first 12 bytes, or (the whole file having passed the length check)
// before the header of an image or of a member of a multi-page file.
std::string headerCutShort(const ErrorSubject& s) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(s.file, ec);
    if (ec || size < 12) return "too short for an ILBM or CAT file, or cut short in its header";
    if (auto palette = colourMapOnly(s.file)) return *palette;
    return "has no BMHD header, the chunk that gives an image's size and depth (or, in a multi-page file, "
           "bytes after the last member that make no whole member)";
}

// The module reads a multi-page file missing its final pad byte but adds
// and deletes pages only in a whole one; whatever code the refusal has,
// this is why.
bool editRefusedForPad(std::int32_t code, const ErrorSubject& s) {
    if (s.road != Road::SaveIntoPages && s.road != Road::Delete) return false;
    if (code != ilbm::FLT_ERR_BAD_FORMAT && code != ilbm::FLT_ERR_BAD_PAGE_NUMBER && code != ilbm::FLT_ERR_FILE_READ)
        return false;
    return catLacksFinalPad(s.file);
}

std::string words(std::int32_t code, const ErrorSubject& s) {
    const bool saving = s.road == Road::Save || s.road == Road::SaveIntoPages;
    if ((s.road == Road::SaveIntoPages || s.road == Road::Delete) && code != MODULE_SUCCESS &&
        catHoldsList(s.file)) {
        return "holds a LIST group among its pages: the module reads its pages, but adds and deletes pages only "
               "in a multi-page file without LIST groups";
    }
    if (editRefusedForPad(code, s)) {
        return "lacks its final pad byte: the module reads such a file, but adds and deletes pages only in a "
               "whole one (append one zero byte to make it whole)";
    }
    switch (code) {
        case ilbm::FLT_ERR_NO_MEMORY:
        case ilbm::FLT_ERR_NO_WORK_MEMORY:
            return "not enough memory";
        case ilbm::FLT_ERR_FILE_SEEK:
            return saving ? "cannot find the write position in the file" : "cannot move within the file";
        case ilbm::FLT_ERR_FILE_READ:
            if (s.road == Road::SaveIntoPages || s.road == Road::Delete)
                return "the pages of the file cannot be read (the file may be damaged)";
            return headerCutShort(s);
        case ilbm::FLT_ERR_NO_FILE_NAME:
            return "no file name was given";
        case ilbm::FLT_ERR_BAD_FORMAT:
            return badFormat(s);
        case ilbm::FLT_ERR_FILE_OPEN:
            return "cannot open the file: " + openFailureReason(s.file, false);
        case ilbm::FLT_ERR_IMAGE_TOO_LARGE:
            if (saving)
                return "the image is " + std::to_string(s.width) + " x " + std::to_string(s.height) +
                       " pixels; an ILBM image holds at most 65535 x 65535";
            return "the image is wider or taller than " + std::to_string(FLT_MAX_READ_SIDE) +
                   " pixels, more than the module reads";
        case ilbm::FLT_ERR_FILE_CREATE:
            if (s.road == Road::Delete) return "cannot open or write the file: " +
                                               openFailureReason(s.file, true);
            return "cannot create or write the file: " + openFailureReason(s.file, true);
        case ilbm::FLT_ERR_UNEXPECTED_EOF:
            if (s.road == Road::Load && s.page > 0 && isAnimation(s.file))
                return "frame " + std::to_string(s.page) +
                       " is cut short: the file ends inside it (the frames before it are whole)";
            return "the image data ends before the image does";
        case ilbm::FLT_ERR_UNSUPPORTED:
            return unsupported(s);
        case ilbm::FLT_ERR_BAD_BPP:
            return "cannot be saved at " + std::to_string(s.depth) + " bits per pixel: ILBM takes 1 to 8 or 24";
        case ilbm::FLT_ERR_CORRUPT_DATA:
            return "the packed image data is damaged";
        case ilbm::FLT_ERR_NO_SUCH_PAGE:
            if (isAnimation(s.file)) return "is an animation without frames";
            return "is a multi-page file without a single ILBM page";
        case ilbm::FLT_ERR_BAD_PAGE_NUMBER:
            if (s.pageCount < 0) return "the pages of the file cannot be counted (the file may be damaged)";
            return pageMissing(s);
        case ilbm::FLT_ERR_ONLY_PAGE:
            return "page " + std::to_string(s.page) +
                   " is the file's only page: a multi-page file keeps at least one page";
        case FILE_TOO_LARGE:
            return "is too large for the format's 32-bit offsets: an ILBM or CAT file is at most 2 GiB "
                   "(2147483647 bytes)";
        case 0:
            // Page placement reports an empty page scan as 0.
            if (s.road == Road::SaveIntoPages) return "the page to replace or insert before cannot be found";
            break;
        default:
            break;
    }
    return "the module failed with a code the tool does not know (" + std::to_string(code) + ")";
}

}  // namespace

std::string pagesPhrase(std::int32_t count) {
    return std::to_string(count) + (count == 1 ? " page" : " pages");
}

std::string openFailureReason(const std::string& path, bool forWriting) {
    // From the errno of the checks themselves, so that a read-only file
    // system or an over-long name is told as such.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        const int error = errno;
        if (error != ENOENT || !forWriting) return systemReason(error);
        const std::string parent = folderOf(path);
        struct stat folder {};
        if (::stat(parent.c_str(), &folder) != 0 || !S_ISDIR(folder.st_mode))
            return "the folder " + parent + " does not exist";
        if (::access(parent.c_str(), W_OK) != 0)
            return errno == EACCES ? "the folder " + parent + " is not writable" : systemReason(errno);
        return "it cannot be created";
    }
    if (S_ISDIR(st.st_mode)) return "it is a folder";
    if (!S_ISREG(st.st_mode)) return "it is not a regular file";
    if (::access(path.c_str(), forWriting ? (R_OK | W_OK) : R_OK) != 0) return systemReason(errno);
    if (!forWriting) return "it cannot be opened";
    return "it cannot be opened for writing, or a write to it failed (the disk may be full)";
}

std::string describeResult(std::int32_t code, const ErrorSubject& subject) {
    const std::string text = words(code, subject);
    // A load of one page among several says which, unless the words do.
    std::string about = subject.file;
    if (subject.road == Road::Load && subject.pageCount > 1 && subject.page > 0 &&
        text.find("page ") == std::string::npos && text.find("frame ") == std::string::npos)
        about += (isAnimation(subject.file) ? " frame " : " page ") + std::to_string(subject.page);
    // Phrases that start with a verb read as a sentence about the file.
    if (text.rfind("is ", 0) == 0 || text.rfind("uses ", 0) == 0 || text.rfind("has ", 0) == 0 ||
        text.rfind("holds ", 0) == 0 || text.rfind("lacks ", 0) == 0 || text.rfind("cannot be saved", 0) == 0)
        return about + " " + text;
    return about + ": " + text;
}

}  // namespace ilbmtool
