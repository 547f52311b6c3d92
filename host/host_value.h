#pragma once
#include <cstdint>

// An opaque value the host hands through the module unchanged (callback user
// data, conversion state). 32 bits on the 32-bit target, pointer-sized here.
using HostValue = std::uintptr_t;

// Only the 32-bit target has the exact byte layout of the host records.
#define HOST_LAYOUT_32 (UINTPTR_MAX == 0xFFFFFFFFu)

// The real target must check the layouts, never skip them.
#if defined(_WIN32) && !defined(_WIN64)
static_assert(HOST_LAYOUT_32, "the 32-bit Windows target must have the host's record layout");
#endif
