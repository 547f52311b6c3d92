// The inputs of a batch conversion and where their outputs go: files named
// on the command line, the files of named folders (and, with --recursive,
// of the folders below, never through a symbolic link to a folder), each
// with its output's place below the output folder. A file reached twice
// (named twice, named and in a named folder, or by two paths) is one input:
// files are told apart by their device and inode, not their names. Outputs
// that two inputs would share, and an output file where another input's
// output needs a folder, are found here, before anything is written.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace ilbmtool {

enum class BatchFrom { Ilbm, Image };  // what the batch reads: ILBM files, or PNG/PAM/PPM images

struct BatchInput {
    std::string path;                     // to open, as the module or the reader is given it
    std::vector<std::string> folders;     // the output's folders below the output folder
    std::string stem;                     // the output's name without the extension
    std::string collision;                // not empty: why this input makes no output
    std::uint64_t size = 0;               // in bytes, 0 when unknown
    bool named = false;                   // named on the command line, not found in a folder
};

struct BatchSelection {
    std::vector<BatchInput> inputs;       // in the order named and listed (folders sorted)
    std::vector<std::string> notes;       // symbolic links to folders not followed, and the like
    std::vector<std::string> failures;    // folders that cannot be listed
    std::size_t passedOver = 0;           // folder entries that are not files of the kind read
};

struct BatchNaming {
    bool recursive = false;
    BatchFrom from = BatchFrom::Ilbm;
    std::string extension;                // of the outputs, with its dot (".png")
    bool allPages = false;                // outputs NAME-K.EXT: a name claims its NAME
    std::string outputShown;              // the output folder, for messages
    int outputFd = -1;                    // the output folder, left out of the walk
};

// Throws nothing: what cannot be listed is in `failures`.
BatchSelection selectInputs(const std::vector<std::string>& names, const BatchNaming& naming);

// The output's name for messages: OUTPUT/FOLDERS/NAME.
std::string shownOutput(const BatchNaming& naming, const BatchInput& input, const std::string& name);

}  // namespace ilbmtool
