#include "tool/files/output_listing.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include "tool/files/staged_output.h"

namespace ilbmtool {

namespace {

// The folder's names; null when it cannot be listed. A description of its
// own, so that no other reader of the folder's descriptor is disturbed.
std::shared_ptr<const std::unordered_set<std::string>> listNames(int folderFd) {
    auto names = std::make_shared<std::unordered_set<std::string>>();
    if (folderFd < 0) return names;  // no folder yet: nothing stands in it
    const int own = ::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (own < 0) return nullptr;
    DIR* folder = ::fdopendir(own);
    if (folder == nullptr) {
        ::close(own);
        return nullptr;
    }
    errno = 0;
    while (const dirent* entry = ::readdir(folder)) names->insert(entry->d_name);
    const bool complete = errno == 0;
    ::closedir(folder);
    if (!complete) return nullptr;
    return names;
}

}  // namespace

bool OutputListing::has(int folderFd, const std::vector<std::string>& folders, const std::string& name) {
    std::string key;
    for (const std::string& f : folders) key += f + "/";
    std::shared_ptr<const Names> names;
    {
        std::lock_guard<std::mutex> held(lock_);
        auto [at, added] = byFolder_.try_emplace(key);
        if (added) at->second = listNames(folderFd);
        names = at->second;
    }
    if (names == nullptr) return folderFd >= 0 && outputExists(folderFd, name);
    return names->count(name) > 0;
}

}  // namespace ilbmtool
