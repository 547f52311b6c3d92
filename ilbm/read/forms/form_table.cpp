#include "ilbm/read/forms/form_table.h"

#include "ilbm/chunk_ids.h"
#include "ilbm/read/forms/forms.h"

namespace ilbm {

namespace {

// Chunky (PBM), contiguous (ACBM), true-colour (DEEP, RGB8, RGBN) images
// and animations are read as files of their own only; the pages of a
// multi-page file are ILBM. An animation's frames are its pages.
constexpr FormReader kForms[] = {
    {ID_ILBM, true, false, scanIlbmForm},  {ID_PBM, false, false, scanPbmForm},
    {ID_ACBM, false, false, scanAcbmForm}, {ID_ANIM, false, true, scanAnimForm},
    {ID_DEEP, false, false, scanDeepForm}, {ID_RGB8, false, false, scanRgb8Form},
    {ID_RGBN, false, false, scanRgbnForm},
};

}  // namespace

const FormReader* formReaderFor(std::uint32_t type) {
    for (const FormReader& form : kForms) {
        if (form.type == type) return &form;
    }
    return nullptr;
}

}  // namespace ilbm
