// An image file that takes its name only when it is whole, so that a
// failure, a signal or a full disk leaves an existing file as it was and a
// new name free. A new name gets a staged output (a file without a name
// where the system has them, linked under the name when whole); an
// existing file an edit copy that starts empty, renamed over it. Standard
// output ("-"), FIFOs and devices are written as they are: there is
// nothing to rename there.
#pragma once
#include <optional>
#include <string>

#include "tool/files/edit_copy.h"
#include "tool/files/staged_output.h"
#include "tool/images/image_output.h"

namespace ilbmtool {

class WholeImageFile {
  public:
    // Throws Failure, naming `path`, when no output can be opened.
    WholeImageFile(const std::string& path, ImageFormat format);
    WholeImageFile(const WholeImageFile&) = delete;
    WholeImageFile& operator=(const WholeImageFile&) = delete;
    ~WholeImageFile();  // an unfinished file goes; the name keeps what it had

    ImageOutput& output() { return out_; }

    // Closes the file and gives it its name; throws Failure (the file gone,
    // the name as it was) when either cannot be done.
    void finish();

  private:
    std::string path_;
    int folder_ = -1;  // a new name's folder, open while its staged output lives
    std::optional<StagedOutput> staged_;
    std::optional<EditCopy> copy_;
    ImageOutput out_;
    bool finished_ = false;
};

}  // namespace ilbmtool
