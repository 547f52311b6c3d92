// Images the tool reads to save them as ILBM: PNG (libspng) and the netpbm
// formats PPM, PGM and PAM. Alpha is dropped: the module saves no mask.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "tool/base/input_stream.h"
#include "tool/base/picture.h"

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

// A netpbm header, read up to the first sample; the checks of
// decodeNetpbm's but for the samples themselves.
struct NetpbmHeader {
    std::uint32_t width = 0, height = 0;
    std::uint32_t depth = 0;  // samples per pixel: 1 to 4
    std::uint32_t maxval = 0;
    std::uint64_t sampleBytes = 0;  // of the whole image
};
NetpbmHeader readNetpbmHeader(InputStream& input);
std::string cutShortText(const std::string& name);
[[noreturn]] void failCutShort(const std::string& name);

// Pixels beyond this are refused before decoding: the tool holds the whole
// input in memory to count and reduce its colours.
constexpr std::uint64_t MAX_INPUT_PIXELS = std::uint64_t{1} << 28;
// The largest width and height an ILBM image can have.
constexpr std::uint64_t MAX_ILBM_SIDE = 65535;

// Throws Failure naming `name` when an image of this size cannot be saved
// as ILBM or is more than the tool holds in memory.
void checkImageSize(const std::string& name, std::uint64_t width, std::uint64_t height);

}  // namespace ilbmtool
