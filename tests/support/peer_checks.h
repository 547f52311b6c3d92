// What the independent readers say against a file the tests saved.
#pragma once
#include <string>

namespace ilbmtest {

// "" when `ilbmtoppm -verbose` decodes the ILBM file without a warning and
// ffprobe reports square pixels (1:1), otherwise their words. A multi-page
// file, which neither reads, has each of its pages checked on its own.
std::string peerComplaints(const std::string& path);

}  // namespace ilbmtest
