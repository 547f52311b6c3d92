// Turns the module's result codes into words about the person's file or
// request. The same code means different things on different roads (a bad
// format on a load is a damaged file; on a save into pages it is a target
// that is no multi-page file), so the road is part of the question.
#pragma once
#include <cstdint>
#include <string>

namespace ilbmtool {

enum class Road {
    Describe,       // fltInfo
    Load,           // fltLoad
    Save,           // fltSave of a single-image file
    SaveIntoPages,  // fltSave into a multi-page file
    Delete,         // fltDeletePage
};

struct ErrorSubject {
    Road road = Road::Describe;
    std::string file;
    std::int64_t page = 0;        // the page asked for, when one was
    std::int32_t pageCount = -1;  // when known
    std::int32_t width = 0, height = 0, depth = 0;  // the image of a save
    std::int32_t rowsDone = -1;   // rows delivered before a load failed
    // An animation's pages were loaded in order up to this one: every frame
    // before it decoded, so a damaged frame is the page's own.
    bool framesBeforeDecoded = false;
};

// One line, without the trailing newline; starts with the file name.
std::string describeResult(std::int32_t code, const ErrorSubject& subject);

// Why a file could not be opened at all ("does not exist", "is a folder"...).
std::string openFailureReason(const std::string& path, bool forWriting);

std::string pagesPhrase(std::int32_t count);  // "1 page", "3 pages"

}  // namespace ilbmtool
