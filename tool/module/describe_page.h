// A page as the module describes it, or the module's answer in words.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "tool/module/ilbm_host.h"

namespace ilbmtool {

// fltInfo of a page; throws Failure with the module's answer in words, also
// when the page asked for is not in the file.
PageInfo describePage(const std::string& path, std::uint32_t page);

// Every page of `path` described in one call (fltInfoEx, an animation's
// frames walked once). Throws Failure, in the module's words, when not even
// the first page can be; answers the words for the page the list stopped
// at, "" when it holds every page.
std::string describeAllPages(const std::string& path, std::vector<PageInfo>& pages);

// A page whose pixels the tool cannot split into channels is refused
// before anything is written, never put out as some other picture.
void requireKnownDepth(const std::string& in, const PageInfo& info);

}  // namespace ilbmtool
