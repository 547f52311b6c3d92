// The FORM types the module reads, as a host may name them to a person:
// the module's form table has a reader for each, in this order (it checks
// so when it is built), and nothing else.
#pragma once

struct FltReadForm {
    char type[5];       // the FORM type word, as four characters
    bool isAnimation;   // its pages are an animation's frames, not images
};

inline constexpr FltReadForm FLT_READ_FORMS[] = {
    {"ILBM", false}, {"PBM ", false}, {"ACBM", false}, {"ANIM", true},
    {"DEEP", false}, {"RGB8", false}, {"RGBN", false}, {"RGFX", false},
};
