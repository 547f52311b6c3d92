// Words for a file the module refused as a whole: what kind of file its
// first 12 bytes say it is, and whether its length field agrees with its
// size. The module gives one code for all of these; the person needs to
// know which it was. Only the outer IFF group header is looked at.
#pragma once
#include <optional>
#include <string>

namespace ilbmtool {

// A phrase that completes "FILE ...", or nothing when the group header
// looks like one the module reads (a file missing only its final pad byte
// among them: the module reads it as if the byte were there).
std::optional<std::string> containerProblem(const std::string& path);

// True when the file is a FORM ANIM: the module reads its frames as pages
// and describes them as a multi-page file; the tool calls them frames.
bool isAnimation(const std::string& path);

// A FORM ILBM that holds a CMAP and no BODY (a palette kept on its own):
// a phrase that completes "FILE ..."; nothing otherwise.
std::optional<std::string> colourMapOnly(const std::string& path);

// A FORM DEEP whose TVDC table is shorter than its 16 values: a phrase
// that completes "FILE ..."; nothing otherwise.
std::optional<std::string> shortTvdcTable(const std::string& path);

// The name of the file's kind as its group header gives it: the FORM type
// without trailing blanks ("ILBM", "PBM", "DEEP", "RGB8"...), "CAT" or
// "LIST"; empty when it is none of these.
std::string groupName(const std::string& path);

// True when the file is a FORM DEEP: its header chunks are DGBL and DPEL,
// not a BMHD.
bool isDeep(const std::string& path);

// True when the file is a FORM RGFX: its header chunk is RGHD, its colours
// an RCOL, its pixels an RBOD.
bool isRgfx(const std::string& path);

// What an animation frame's delta method is, in words, for the method
// number the module names ("Delta Method N") when it cannot decode it.
std::string deltaMethodWords(int method);

// For a FORM ILBM of compression 2 (vertical run-length, one VDAT chunk a
// plane inside the BODY) whose BODY holds fewer VDAT chunks than planes: a
// phrase that completes "FILE ..."; nothing otherwise.
std::optional<std::string> missingVerticalPlanes(const std::string& path);

// True when the file is a CAT holding a LIST group among its members: its
// pages are read, those of the LIST among them, but none is added or
// deleted.
bool catHoldsList(const std::string& path);

// True when the file is a multi-page (CAT) file whose length is odd and
// which ends right before its pad byte: read, but refused for adding and
// deleting pages.
bool catLacksFinalPad(const std::string& path);

}  // namespace ilbmtool
