#include "ilbm/read/forms/form_table.h"

#include "ilbm/chunk_ids.h"
#include "ilbm/read/forms/forms.h"

namespace ilbm {

namespace {

// Chunky (PBM, RGFX), contiguous (ACBM), true-colour (DEEP, RGB8, RGBN,
// RGFX) images and animations are read as files of their own only; the
// pages of a multi-page file are ILBM. An animation's frames are its pages.
// A writer of RGFX is known to leave its last-added chunks out of the
// FORM's length.
constexpr FormReader kForms[] = {
    {ID_ILBM, true, false, scanIlbmForm},  {ID_PBM, false, false, scanPbmForm},
    {ID_ACBM, false, false, scanAcbmForm}, {ID_ANIM, false, true, scanAnimForm},
    {ID_DEEP, false, false, scanDeepForm}, {ID_RGB8, false, false, scanRgb8Form},
    {ID_RGBN, false, false, scanRgbnForm}, {ID_RGFX, false, false, scanRgfxForm, true},
};

}  // namespace

const FormReader* formReaderFor(std::uint32_t type) {
    for (const FormReader& form : kForms) {
        if (form.type == type) return &form;
    }
    return nullptr;
}

bool outerLengthMayFallShort(std::uint32_t id, std::uint32_t type) {
    const FormReader* form = id == ID_FORM ? formReaderFor(type) : nullptr;
    return form != nullptr && form->lengthMayFallShort;
}

}  // namespace ilbm
