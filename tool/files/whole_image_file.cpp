#include "tool/files/whole_image_file.h"

#include <sys/stat.h>

#include "tool/base/failure.h"

namespace ilbmtool {

namespace {

bool writtenInPlace(const std::string& path) {
    struct stat st {};
    return path == "-" || (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode));
}

}  // namespace

WholeImageFile::WholeImageFile(const std::string& path, ImageFormat format) {
    if (!writtenInPlace(path)) {
        copy_.emplace(path, StartWith::Nothing);
        out_.shown = path;
    }
    if (!openImageOutput(out_, copy_ ? copy_->workName() : path, format)) fail(out_.error);
}

WholeImageFile::~WholeImageFile() {
    if (!finished_) abandonImageOutput(out_);
}

void WholeImageFile::finish() {
    finished_ = true;
    if (!closeImageOutput(out_)) {
        abandonImageOutput(out_);
        fail(out_.error);
    }
    if (copy_) copy_->commit();
}

}  // namespace ilbmtool
