// Saves small test images and checks what a file holds, page by page,
// through fltInfo and fltLoad.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "ilbm/write/save_workers.h"
#include "tests/support/host_calls.h"
#include "tests/support/peer_checks.h"
#include "tests/support/test_host.h"

namespace ilbmtest {

// An image to save: pixel values (24 bits: 0xRRGGBB) and its colours.
struct TestImage {
    std::int32_t width = 0, height = 0, bitsPerPixel = 0;
    std::vector<std::uint32_t> values;
    std::vector<HostColorEntry> colors;  // 2^bitsPerPixel entries up to 8 bits
};

TestImage testImage(std::int32_t width, std::int32_t height, std::int32_t bitsPerPixel, std::uint32_t seed);
// Saves the image through a fresh test host; the host's result is kept in *hostOut when given.
std::int32_t saveImage(const std::string& path, const TestImage& image, SaveOptions options = {},
                       TestHost* hostOut = nullptr);

// Fixes how many worker threads pack a save's rows, and in batches of how
// many rows, until the end of the scope; then the module chooses again.
struct ChosenSaveWorkers {
    ChosenSaveWorkers(std::int32_t workers, std::int32_t batchRows) { ilbm::chooseSaveWorkers(workers, batchRows); }
    ~ChosenSaveWorkers() { ilbm::chooseSaveWorkers(-1); }
    ChosenSaveWorkers(const ChosenSaveWorkers&) = delete;
    ChosenSaveWorkers& operator=(const ChosenSaveWorkers&) = delete;
};

// Options of a save into a multi-page file, placing the page as asked.
SaveOptions multiPage(std::uint32_t placementFlags = 0, std::uint32_t page = 0, std::uint32_t flags = 0);

// Empty when page `page` of the file loads as the image; else what differs.
std::string pageDiffers(const std::string& path, std::uint32_t page, const TestImage& image);
// Empty when the file's pages are exactly these images, in this order.
std::string pagesDiffer(const std::string& path, const std::vector<const TestImage*>& pages);
// The "CAT " length field equals the file size - 8.
bool catLengthMatches(const std::string& path);

// ilbmtoppm's picture of a file (its binary PPM read); empty on failure.
// HAM rows start from colour 0, as the display shows them (ilbmtoppm itself
// starts from black; see ham_reference.h).
struct Ppm {
    std::int32_t width = 0, height = 0;
    std::vector<Rgb> pixels;
    std::string complaints;  // ilbmtoppm's warnings, one a line
};
Ppm decodeWithIlbmtoppm(const std::string& path, const std::string& options = "");
// The colour of pixel i of the image as a viewer shows it.
Rgb colourOf(const TestImage& image, std::size_t i);
// Empty when ilbmtoppm decodes the file to the image's colours, without a
// warning; else what differs (a refusal, a warning, the size, the first
// pixel that is off).
std::string peerDecodeDiffers(const std::string& path, const TestImage& image);

}  // namespace ilbmtest
