#pragma once
#include <cstdint>

// Turns one file row of `planes` plane rows (`planeRowBytes` each, pointers
// in `planeRows`) into packed pixel fields of `planes` bits, most significant
// bit first, plane planes-1 giving a field's top bit. Fills exactly
// `targetBytes` bytes; columns past the plane rows leave zeros. `planes` is
// the header's 8-bit plane count, 0 to 255.
void planesToPixels(std::uint8_t* const* planeRows, std::int32_t planes, std::int32_t planeRowBytes,
                    std::uint8_t* target, std::int32_t targetBytes);

// The same through the word-wide forms alone: what targets without the
// vector forms (32-bit builds among them) run. Kept callable everywhere so
// that both forms are held to the bit-by-bit one.
void planesToPixelsPortable(std::uint8_t* const* planeRows, std::int32_t planes, std::int32_t planeRowBytes,
                            std::uint8_t* target, std::int32_t targetBytes);
