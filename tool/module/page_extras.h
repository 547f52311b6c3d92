// What ilbmtool makes of a page's details and chunks beyond its pixels:
// the texts and pixel aspect of an output image, whether it has alpha, and
// a note when the file's transparency cannot be kept.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tool/module/ilbm_host.h"

namespace ilbmtool {

// A text chunk's bytes as text: up to the first NUL, trailing blanks off.
std::string chunkText(const StoredChunk& chunk);

// The texts of the page as PNG tEXt keywords and texts, in file order:
// ANNO Comment, AUTH Author, NAME Title, "(c) " Copyright. Bytes a PNG
// text may not hold (controls other than a line feed) are left out.
std::vector<std::pair<std::string, std::string>> pngTexts(const PageExtras& extras);

// The pixel aspect "x:y" as the header stores it, "" when it gives none.
std::string pixelAspect(const FltPageDetails& details);
// Whether a pixel is not as wide as it is high.
bool pixelsNotSquare(const FltPageDetails& details);

// Whether the module hands alpha with the page's rows.
bool pageHasAlpha(const FltPageDetails& details);

// The note for a transparent colour no colour of the page can be (masking
// 2 without FLT_DETAIL_TRANSPARENT), "" otherwise; `colours` is the map's.
std::string transparencyNote(const FltPageDetails& details, std::size_t colours);

}  // namespace ilbmtool
