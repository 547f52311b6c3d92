// The names that stand in each output folder of a batch, listed once per
// folder when a job first asks. Asking the file system name by name would
// take the folder's lock for every output: with many jobs writing into
// one folder, those lookups wait behind the links of new files, and the
// jobs wait with them. An output made by another program after the
// listing is still found when its name is taken (StagedOutput::commit).
#pragma once
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

namespace ilbmtool {

class OutputListing {
  public:
    // Whether `name` stood in the folder `folders` below the output folder
    // (open as `folderFd`, or -1 where it did not exist) when the folder
    // was first asked about. Safe from many threads.
    bool has(int folderFd, const std::vector<std::string>& folders, const std::string& name);

  private:
    using Names = std::unordered_set<std::string>;
    std::mutex lock_;
    std::map<std::string, std::shared_ptr<const Names>> byFolder_;  // null: not listable, asked name by name
};

}  // namespace ilbmtool
