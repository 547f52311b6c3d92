// Images the tool reads to save them as ILBM: PNG (libspng) and the netpbm
// formats PPM, PGM and PAM. Alpha is dropped: the module saves no mask.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "tool/byte_block.h"
#include "tool/picture.h"

enum class InputKind { Png, Netpbm, Other };

// By the first bytes, so that a file's name does not decide.
InputKind sniffImage(const std::vector<std::uint8_t>& firstBytes);

// The first bytes of a file, or all of standard output for "-"; throws Failure.
std::vector<std::uint8_t> readFileStart(const std::string& path, std::size_t count);
std::vector<std::uint8_t> readWholeFile(const std::string& path);
// The whole file as readWholeFile, but mapped where the system allows it.
ByteBlock readInputFile(const std::string& path);

// Throw Failure naming `name` when the data is not a readable image.
Picture decodePng(const ByteBlock& bytes, const std::string& name);
// An 8-bit RGB image's pixels are the samples where they lie in `bytes`.
Picture decodeNetpbm(const ByteBlock& bytes, const std::string& name);

// Pixels beyond this are refused before decoding: the tool holds the whole
// input in memory to count and reduce its colours.
constexpr std::uint64_t MAX_INPUT_PIXELS = std::uint64_t{1} << 28;
