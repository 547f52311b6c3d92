#include "tool/files/whole_image_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tool/base/failure.h"
#include "tool/base/path_parts.h"

namespace ilbmtool {

namespace {

bool writtenInPlace(const std::string& path) {
    struct stat st {};
    return path == "-" || (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode));
}

bool nameIsFree(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) != 0 && errno == ENOENT;
}

}  // namespace

WholeImageFile::WholeImageFile(const std::string& path, ImageFormat format) : path_(path) {
    std::string writeName = path;
    if (!writtenInPlace(path)) {
        out_.shown = path;
        // A new name in a folder that opens: staged. Anything else (a file
        // to replace, a folder that is missing or will not open) goes
        // through an edit copy, which also says what is wrong in words.
        if (nameIsFree(path) && !baseOf(path).empty())
            folder_ = ::open(folderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (folder_ >= 0) {
            try {
                staged_.emplace(folder_, baseOf(path), path);
            } catch (const Failure&) {
                ::close(folder_);
                folder_ = -1;
                throw;
            }
            writeName = staged_->writeName();
        } else {
            copy_.emplace(path, StartWith::Nothing);
            writeName = copy_->workName();
        }
    }
    if (!openImageOutput(out_, writeName, format)) {
        const std::string error = out_.error;
        staged_.reset();
        if (folder_ >= 0) ::close(folder_);
        folder_ = -1;
        fail(error);
    }
}

WholeImageFile::~WholeImageFile() {
    if (!finished_) abandonImageOutput(out_);
    staged_.reset();
    if (folder_ >= 0) ::close(folder_);
}

void WholeImageFile::finish() {
    finished_ = true;
    if (!closeImageOutput(out_)) {
        abandonImageOutput(out_);
        fail(out_.error);
    }
    if (copy_) copy_->commit();
    if (staged_ && !staged_->commit(false))
        fail(path_ + " was made by another program meanwhile; it was left as it is");
}

}  // namespace ilbmtool
