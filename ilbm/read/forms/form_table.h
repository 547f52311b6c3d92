// The forms the module reads, chosen by the FORM type. A new form is one
// entry here and a file of its own with its chunk scan (forms.h), which
// names the row path its images take (row_path.h).
#pragma once
#include <cstdint>

#include "core/filter_context.h"
#include "iff/iff_walk.h"

namespace ilbm {

struct FormReader {
    std::uint32_t type;  // the FORM type word
    bool isPage;         // counted and read as a page of a CAT
    bool hasPages;       // a file of this form alone has pages; its scan counts them
    // Scans the form's chunks (`form` is its group, after the type word),
    // fills the context and the read state, and names the row path.
    std::int32_t (*scan)(std::int32_t file, FilterContext& context, const IffGroup& form);
    // As the outermost group, its stated length may fall short of its
    // chunks, which then end the file (iffReadOuterToFileEnd).
    bool lengthMayFallShort = false;
};

// The reader of a FORM of type `type`, or null when the module reads none.
const FormReader* formReaderFor(std::uint32_t type);

// Whether an outermost group of `id` and `type` may state a length short
// of its chunks: a FORM whose reader says so.
bool outerLengthMayFallShort(std::uint32_t id, std::uint32_t type);

}  // namespace ilbm
