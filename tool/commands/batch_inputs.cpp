#include "tool/convert/to_image.h"
#include "tool/convert/to_ilbm.h"
#include "tool/module/describe_page.h"
#include "tool/commands/batch_inputs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>

#include "tool/commands/commands.h"
#include "tool/base/failure.h"
#include "tool/images/image_input.h"
#include "tool/files/staged_output.h"

namespace ilbmtool {

namespace fs = std::filesystem;

namespace {

struct Walk {
    const BatchNaming& naming;
    BatchSelection& out;
    struct stat output {};
    bool outputKnown = false;
    std::size_t subfoldersLeft = 0;
    std::map<std::pair<dev_t, ino_t>, std::size_t> seen;  // each file's first input
};

std::string joined(const std::vector<std::string>& folders, const std::string& stem) {
    std::string key;
    for (const std::string& f : folders) key += f + "/";
    return key + stem;
}

// A file reached again is not a second input. Only two entries of the
// walked folders with places of their own (hard links, or a symbolic link
// beside its file) stay two: each is a name in the tree the outputs mirror.
void addInput(Walk& walk, BatchInput input) {
    struct stat st {};
    if (::stat(input.path.c_str(), &st) == 0) {
        input.size = static_cast<std::uint64_t>(st.st_size);
        const auto [at, added] = walk.seen.try_emplace({st.st_dev, st.st_ino}, walk.out.inputs.size());
        if (!added) {
            const BatchInput& first = walk.out.inputs[at->second];
            const bool placesOfTheirOwn = !first.named && !input.named &&
                                          joined(first.folders, first.stem) != joined(input.folders, input.stem);
            if (!placesOfTheirOwn) {
                if (fs::path(first.path).lexically_normal() != fs::path(input.path).lexically_normal())
                    walk.out.notes.push_back(input.path + ": the same file as " + first.path + ": converted once");
                return;
            }
        }
    }
    walk.out.inputs.push_back(std::move(input));
}

std::string specialKind(fs::file_type type) {
    switch (type) {
        case fs::file_type::fifo: return "a FIFO";
        case fs::file_type::socket: return "a socket";
        case fs::file_type::block:
        case fs::file_type::character: return "a device";
        default: return "not a regular file";
    }
}

// FIFOs, devices and sockets hold no images (and a FIFO would make the
// walk wait): told and counted, never opened.
void passOverSpecial(Walk& walk, const std::string& path, fs::file_type type) {
    walk.out.notes.push_back(path + ": " + specialKind(type) + ", passed over");
    ++walk.out.passedOver;
}

// The first bytes of a folder's file; false when they cannot be read (the
// conversion then says why).
bool firstBytes(const std::string& path, std::vector<std::uint8_t>& bytes) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return false;
    bytes.resize(SNIFF_BYTES);
    const ssize_t got = ::read(fd, bytes.data(), bytes.size());
    ::close(fd);
    if (got < 0) return false;
    bytes.resize(static_cast<std::size_t>(got));
    return true;
}

bool startsLikeInput(const std::vector<std::uint8_t>& bytes, BatchFrom from) {
    if (from == BatchFrom::Image) return sniffImage(bytes) != InputKind::Other;
    // Any IFF group: what the module refuses of them it says itself.
    if (bytes.size() < 4) return false;
    return std::memcmp(bytes.data(), "FORM", 4) == 0 || std::memcmp(bytes.data(), "CAT ", 4) == 0 ||
           std::memcmp(bytes.data(), "LIST", 4) == 0;
}

bool namedLikeInput(const std::string& name, BatchFrom from) {
    if (from == BatchFrom::Ilbm) return hasIlbmExtension(name);
    std::string ext = fs::path(name).extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    return ext == ".png" || ext == ".ppm" || ext == ".pgm" || ext == ".pam" || ext == ".pnm";
}

// A folder's file is converted when it is named like the kind read or
// starts so (only a file named otherwise is opened here: the walk comes
// before every conversion); files whose start cannot be read are kept, to
// be reported.
void considerFile(Walk& walk, const std::string& path, const std::string& name,
                  const std::vector<std::string>& folders) {
    std::vector<std::uint8_t> bytes;
    if (!namedLikeInput(name, walk.naming.from) && firstBytes(path, bytes) &&
        !startsLikeInput(bytes, walk.naming.from)) {
        ++walk.out.passedOver;
        return;
    }
    addInput(walk, {path, folders, fs::path(name).stem().string(), {}, 0, false});
}

bool isOutputFolder(const Walk& walk, const std::string& path) {
    struct stat st {};
    return walk.outputKnown && ::stat(path.c_str(), &st) == 0 && st.st_dev == walk.output.st_dev &&
           st.st_ino == walk.output.st_ino;
}

void listFolder(Walk& walk, const std::string& folder, const std::vector<std::string>& folders) {
    std::error_code ec;
    std::vector<fs::directory_entry> entries;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) entries.push_back(*it);
    if (ec) {
        walk.out.failures.push_back(folder + ": cannot list the folder: " + systemReason(ec.value()));
        return;
    }
    // One folder's entries differ in their last component only: comparing
    // the whole strings orders them as the paths do, without taking each
    // path apart.
    std::sort(entries.begin(), entries.end(), [](const fs::directory_entry& a, const fs::directory_entry& b) {
        return a.path().native() < b.path().native();
    });
    for (const fs::directory_entry& entry : entries) {
        const std::string path = entry.path().string();
        const std::string name = entry.path().filename().string();
        // The entry's own kind as the listing gave it, without a call per
        // entry where the file system tells it.
        const bool link = entry.is_symlink(ec);
        const bool folder = !link && entry.is_directory(ec);
        if (folder) {
            if (!walk.naming.recursive) {
                ++walk.subfoldersLeft;
                continue;
            }
            if (isOutputFolder(walk, path)) continue;  // the outputs are not inputs
            std::vector<std::string> below = folders;
            below.push_back(name);
            listFolder(walk, path, below);
            continue;
        }
        if (link) {
            const fs::file_status target = entry.status(ec);
            if (fs::is_directory(target)) {
                if (walk.naming.recursive) walk.out.notes.push_back(path + ": a symbolic link to a folder, not followed");
                continue;
            }
            // A link to nothing is kept, to be reported: the file it names is missing.
            if (fs::exists(target) && !fs::is_regular_file(target)) {
                passOverSpecial(walk, path, target.type());
                continue;
            }
        } else if (!entry.is_regular_file(ec)) {
            passOverSpecial(walk, path, entry.status(ec).type());
            continue;
        }
        considerFile(walk, path, name, folders);
    }
}

// The name a file given by name has in the output folder.
std::string stemOf(const std::string& name) {
    fs::path p = fs::path(name).lexically_normal();
    if (!p.has_filename()) p = p.parent_path();
    return p.stem().string();
}

// Inputs whose outputs would be the same file make none: each is told of
// the others. With --all-pages an output NAME-K.EXT has one NAME only, so
// the name alone decides in both cases.
void markCollisions(BatchSelection& selection, const BatchNaming& naming) {
    std::map<std::string, std::vector<std::size_t>> byOutput;
    for (std::size_t i = 0; i < selection.inputs.size(); ++i) {
        BatchInput& input = selection.inputs[i];
        if (!safeComponent(input.stem + naming.extension)) {
            input.collision = input.path + ": no output name can be made from this name";
            continue;
        }
        byOutput[joined(input.folders, input.stem)].push_back(i);
    }
    for (const auto& [key, users] : byOutput) {
        if (users.size() < 2) continue;
        for (const std::size_t i : users) {
            std::string others;
            for (const std::size_t j : users) {
                if (j == i) continue;
                if (!others.empty()) others += " and ";
                others += selection.inputs[j].path;
            }
            BatchInput& input = selection.inputs[i];
            const std::string output =
                shownOutput(naming, input, naming.allPages ? input.stem + "-N" + naming.extension
                                                           : input.stem + naming.extension);
            input.collision = input.path + ": " + others + " would make the same output " + output +
                              (users.size() == 2 ? "; neither was converted" : "; none of them was converted");
        }
    }
}

// The pages' outputs of an --all-pages input that a folder named
// `component` would stand on: only a name NAME-K.EXT can, and only when
// the file has page K (its count also sets the digits of K).
bool pageOutputNamed(const BatchInput& input, const BatchNaming& naming, const std::string& component) {
    const std::string head = input.stem + "-";
    const std::string& tail = naming.extension;
    if (component.size() <= head.size() + tail.size() || component.compare(0, head.size(), head) != 0 ||
        component.compare(component.size() - tail.size(), tail.size(), tail) != 0)
        return false;
    const std::string digits = component.substr(head.size(), component.size() - head.size() - tail.size());
    if (digits.size() > 9 || !std::all_of(digits.begin(), digits.end(), [](unsigned char c) { return std::isdigit(c); }))
        return false;
    std::int32_t pages = 0;
    try {
        pages = describePage(input.path, 1).pageCount;
    } catch (const std::exception&) {
        return false;  // it makes nothing: its conversion says why
    }
    const std::int32_t page = std::stoi(digits);
    return page >= 1 && page <= pages && pageFileName(input.stem, tail, page, pages) == component;
}

std::string othersNamed(const BatchSelection& selection, const std::vector<std::size_t>& users) {
    std::string text = selection.inputs[users.front()].path;
    if (users.size() == 2) text += " and " + selection.inputs[users[1]].path;
    if (users.size() > 2) text += " and " + std::to_string(users.size() - 1) + " other files";
    return text;
}

// An input whose output file stands where other inputs' outputs need a
// folder (x.iff beside a folder x.png/ with --recursive, or a page
// c-1.png against a folder c-1.png/): both sides are told of each other
// and none of them is converted, whichever would have come first.
void markFolderCollisions(BatchSelection& selection, const BatchNaming& naming) {
    std::map<std::string, std::vector<std::size_t>> below;  // "a", "a/b": the inputs whose outputs need it
    for (std::size_t i = 0; i < selection.inputs.size(); ++i) {
        const BatchInput& input = selection.inputs[i];
        if (!input.collision.empty()) continue;
        std::string folder;
        for (const std::string& f : input.folders) {
            folder += folder.empty() ? f : "/" + f;
            below[folder].push_back(i);
        }
    }
    if (below.empty()) return;
    std::vector<std::pair<std::size_t, std::string>> clashes;  // input, the output file that is a folder
    for (std::size_t i = 0; i < selection.inputs.size(); ++i) {
        const BatchInput& input = selection.inputs[i];
        if (!input.collision.empty()) continue;
        const std::string place = joined(input.folders, "");
        if (!naming.allPages) {
            const std::string file = place + input.stem + naming.extension;
            if (below.count(file) > 0) clashes.emplace_back(i, file);
            continue;
        }
        const std::string start = place + input.stem + "-";
        for (auto at = below.lower_bound(start); at != below.end() && at->first.compare(0, start.size(), start) == 0;
             ++at) {
            const std::string component = at->first.substr(place.size());
            if (component.find('/') == std::string::npos && pageOutputNamed(input, naming, component)) {
                clashes.emplace_back(i, at->first);
                break;
            }
        }
    }
    for (const auto& [i, file] : clashes) {
        const std::vector<std::size_t>& users = below.at(file);
        const std::string shown = naming.outputShown + "/" + file;
        const std::string& path = selection.inputs[i].path;
        selection.inputs[i].collision = path + ": " + othersNamed(selection, users) + " would need " + shown +
                                        " as a folder, where this file's output goes; " +
                                        (users.size() == 1 ? "neither was converted" : "none of them was converted");
        for (const std::size_t j : users) {
            BatchInput& user = selection.inputs[j];
            if (!user.collision.empty()) continue;
            user.collision = user.path + ": " + path + " would make " + shown +
                             " a file, where this file's output needs a folder; neither was converted";
        }
    }
}

}  // namespace

BatchSelection selectInputs(const std::vector<std::string>& names, const BatchNaming& naming) {
    BatchSelection selection;
    Walk walk{naming, selection, {}, false, 0, {}};
    walk.outputKnown = naming.outputFd >= 0 && ::fstat(naming.outputFd, &walk.output) == 0;
    std::set<std::string> named;
    for (const std::string& name : names) {
        if (!named.insert(fs::path(name).lexically_normal().string()).second) continue;  // named twice: once
        std::error_code ec;
        if (!fs::is_directory(name, ec)) {
            addInput(walk, {name, {}, stemOf(name), {}, 0, true});
            continue;
        }
        listFolder(walk, name, {});
    }
    if (walk.subfoldersLeft > 0)
        selection.notes.push_back(std::to_string(walk.subfoldersLeft) + (walk.subfoldersLeft == 1 ? " subfolder" : " subfolders") +
                                  " not entered (--recursive converts what is below too)");
    markCollisions(selection, naming);
    markFolderCollisions(selection, naming);
    return selection;
}

std::string shownOutput(const BatchNaming& naming, const BatchInput& input, const std::string& name) {
    return naming.outputShown + "/" + joined(input.folders, name);
}

}  // namespace ilbmtool
