// The host imaging kernel's services, imported by ordinal on the real target
// (ordinals in kernel/imgkernel.def). Every file offset, length and position
// is a signed 32-bit value; a service reports failure as -1.
#pragma once
#include <cstdint>

#include "host/bitmap_descriptor.h"
#include "host/host_call.h"

#if defined(_WIN32) || !defined(IMGKERNEL_BUILD)
#define KRN_IMPORT
#else
#define KRN_IMPORT __attribute__((visibility("default")))
#endif

// krnOpen flags and permission bits.
enum : std::int32_t {
    KRN_O_UNTRANSLATED = 0x8000,
    KRN_O_READWRITE = 0x0002,
    KRN_O_CREATE = 0x0100,
    KRN_O_TRUNCATE = 0x0200,
    KRN_PERM_READ = 0x0100,
    KRN_PERM_WRITE = 0x0080,
};

enum : std::int32_t {
    KRN_SEEK_SET = 0,
    KRN_SEEK_CUR = 1,
    KRN_SEEK_END = 2,
};

extern "C" {
KRN_IMPORT void* HOST_CALL krnAlloc(std::uint32_t size);
KRN_IMPORT void HOST_CALL krnFree(void* block);
KRN_IMPORT std::int32_t HOST_CALL krnOpen(const char* name, std::int32_t flags, std::int32_t permission);
KRN_IMPORT std::int32_t HOST_CALL krnClose(std::int32_t handle);
KRN_IMPORT std::int32_t HOST_CALL krnRead(std::int32_t handle, void* buffer, std::int32_t count);
KRN_IMPORT std::int32_t HOST_CALL krnWrite(std::int32_t handle, const void* buffer, std::int32_t count);
KRN_IMPORT std::int32_t HOST_CALL krnSeek(std::int32_t handle, std::int32_t offset, std::int32_t origin);
KRN_IMPORT std::int32_t HOST_CALL krnMakeGrayPalette(std::int32_t bits);
// entries: blue, green, red, 0 each.
KRN_IMPORT std::int32_t HOST_CALL krnMakePalette(const void* entries, std::int32_t count);
KRN_IMPORT std::int32_t HOST_CALL krnGetPaletteEntries(std::int32_t palette, std::int32_t first,
                                                       std::int32_t count, void* entries);
KRN_IMPORT std::int32_t HOST_CALL krnSetOrientation(std::int32_t reserved, BitmapDescriptor* bitmap,
                                                    std::int32_t orientation);
}
