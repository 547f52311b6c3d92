// What the module reads, as a host may name it to a person: the FORM
// types (the module's form table has a reader for each, in this order, and
// checks so when it is built, and nothing else), and the longest side of a
// page it reads (FLT_ERR_IMAGE_TOO_LARGE above it).
#pragma once
#include <cstdint>

inline constexpr std::int32_t FLT_MAX_READ_SIDE = 64000;

struct FltReadForm {
    char type[5];       // the FORM type word, as four characters
    bool isAnimation;   // its pages are an animation's frames, not images
};

inline constexpr FltReadForm FLT_READ_FORMS[] = {
    {"ILBM", false}, {"PBM ", false}, {"ACBM", false}, {"ANIM", true},
    {"DEEP", false}, {"RGB8", false}, {"RGBN", false}, {"RGFX", false},
};
