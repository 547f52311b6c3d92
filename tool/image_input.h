// Images the tool reads to save them as ILBM: PNG (libspng) and the netpbm
// formats PPM, PGM and PAM. Alpha is dropped: the module saves no mask.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "tool/input_stream.h"
#include "tool/picture.h"

namespace ilbmtool {

enum class InputKind { Png, Netpbm, Other };

// By the first bytes, so that a file's name does not decide.
InputKind sniffImage(const std::vector<std::uint8_t>& firstBytes);
constexpr std::size_t SNIFF_BYTES = 16;

// The first bytes of a file (standard input for "-"); throws Failure.
std::vector<std::uint8_t> readFileStart(const std::string& path, std::size_t count);

// Throw Failure naming the input when it is not a readable image. Sizes are
// checked from the header, before any pixel is decoded or memory reserved.
Picture decodePng(InputStream& input);
// An 8-bit RGB image's samples are read straight into the pixels.
Picture decodeNetpbm(InputStream& input);

// Pixels beyond this are refused before decoding: the tool holds the whole
// input in memory to count and reduce its colours.
constexpr std::uint64_t MAX_INPUT_PIXELS = std::uint64_t{1} << 28;
// The largest width and height an ILBM image can have.
constexpr std::uint64_t MAX_ILBM_SIDE = 65535;

// Throws Failure naming `name` when an image of this size cannot be saved
// as ILBM or is more than the tool holds in memory.
void checkImageSize(const std::string& name, std::uint64_t width, std::uint64_t height);

}  // namespace ilbmtool
