#include "ilbm/read/forms/form_table.h"

#include "ilbm/chunk_ids.h"
#include "ilbm/read/forms/forms.h"

namespace ilbm {

namespace {

// Chunky (PBM) and contiguous (ACBM) images are read as single images
// only; the pages of a multi-page file are ILBM.
constexpr FormReader kForms[] = {
    {ID_ILBM, true, scanIlbmForm},
    {ID_PBM, false, scanPbmForm},
    {ID_ACBM, false, scanAcbmForm},
};

}  // namespace

const FormReader* formReaderFor(std::uint32_t type) {
    for (const FormReader& form : kForms) {
        if (form.type == type) return &form;
    }
    return nullptr;
}

}  // namespace ilbm
