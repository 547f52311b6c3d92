// Sample images drawn by the tool itself, for the demo.
#pragma once
#include <string>
#include <vector>

#include "tool/base/picture.h"

namespace ilbmtool {

struct Sample {
    std::string name;         // file stem
    std::string description;
    Picture picture;
};

// A colour-mapped image (16 colours), a grey ramp (256 levels) and a
// true-colour image (thousands of colours).
std::vector<Sample> singleSamples();
// Three pages of a multi-page file, each with its own palette.
std::vector<Sample> pageSamples();

}  // namespace ilbmtool
