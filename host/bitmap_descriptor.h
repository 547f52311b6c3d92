// The host's bitmap record. The module reads width, height, bits per pixel
// and orientation, and writes palette, orientation and colour order; the
// other fields belong to the host's kernel (our stand-in keeps the pixel
// rows there so that it can re-orient a bitmap).
#pragma once
#include <cstddef>
#include <cstdint>

#include "host/host_value.h"

enum : std::int32_t {
    COLOR_ORDER_RGB = 0,
    COLOR_ORDER_BGR = 1,
    COLOR_ORDER_GRAY = 2,
};

// Row-order codes of the orientation field. 0 is the only order this format
// uses; 1 is the other order the stand-in kernel knows.
enum : std::int32_t {
    ORIENTATION_TOP_DOWN = 0,
    ORIENTATION_BOTTOM_UP = 1,
};

struct BitmapDescriptor {
    std::int32_t kernelReserved0;  // 0x00
    std::int32_t kernelReserved1;  // 0x04
    std::int32_t width;            // 0x08
    std::int32_t height;           // 0x0C
    std::int32_t bitsPerPixel;     // 0x10
    std::int32_t kernelStride;     // 0x14 bytes from one stored row to the next
    std::uint8_t* kernelPixels;    // 0x18 stored rows, in the bitmap's own order
    std::uint8_t kernelReserved2[0x28 - 0x18 - sizeof(void*)];
    std::int32_t palette;          // 0x28 kernel palette handle, 0 = none
    std::int32_t orientation;      // 0x2C
    std::int32_t colorOrder;       // 0x30
};

#if HOST_LAYOUT_32
static_assert(offsetof(BitmapDescriptor, width) == 0x08);
static_assert(offsetof(BitmapDescriptor, height) == 0x0C);
static_assert(offsetof(BitmapDescriptor, bitsPerPixel) == 0x10);
static_assert(offsetof(BitmapDescriptor, kernelPixels) == 0x18);
static_assert(offsetof(BitmapDescriptor, palette) == 0x28);
static_assert(offsetof(BitmapDescriptor, orientation) == 0x2C);
static_assert(offsetof(BitmapDescriptor, colorOrder) == 0x30);
#endif
static_assert(offsetof(BitmapDescriptor, palette) == 0x28);
