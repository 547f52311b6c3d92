// The image data of a PNG (its IDAT chunks): rows filtered, then deflated
// into one zlib stream. The deflate is the libraries' work, and where the
// time of a PNG output goes:
// - an image of a few MiB is held whole and deflated by libdeflate in one
//   call (three times zlib's speed at the same ratio);
// - a larger one goes in strips of rows, each deflated by zlib (filtered
//   rows with its run-length strategy, far faster) on a thread
//   of its own and ended by a sync flush on a byte boundary, so that the
//   strips, joined in order with their Adler-32 sums combined, are the one
//   zlib stream PNG wants; only a few strips are held at once.
// Indexed rows go unfiltered (as PNG advises); the others take, row by
// row, the filter whose bytes sum least, chosen on the strip's thread.
#pragma once
#include <cstdint>
#include <cstdio>
#include <deque>
#include <future>
#include <string>
#include <vector>

namespace ilbmtool {

// The most threads one PNG's strips take from now on, for callers that
// run several conversions at once (otherwise the cores, at most 16).
void sharePngWorkers(std::int32_t most);

struct DeflatedStrip {
    std::vector<std::uint8_t> bytes;  // raw deflate, ending on a byte boundary
    std::uint32_t adler = 1;          // of the strip's filtered bytes
    std::size_t filteredBytes = 0;    // filter bytes included
    std::string error;                // not empty: the deflate failed
};

class PngImageData {
  public:
    // Rows of `rowBytes` (packed as PNG stores them) with `pixelBytes` per
    // pixel (1 below 8 bits), `filtered` unless indexed or below 8 bits.
    PngImageData(std::size_t rowBytes, std::size_t pixelBytes, std::int32_t rows, bool filtered);
    PngImageData(const PngImageData&) = delete;
    PngImageData& operator=(const PngImageData&) = delete;
    ~PngImageData();  // waits for strips still being deflated

    // Adds the next row; IDAT chunks are written to `file` as strips are
    // done (the last row writes the rest). False with `error` set (and
    // `writeError` the errno of a failed write) when it cannot be.
    bool addRow(const std::uint8_t* row, std::FILE* file);

    std::string error;
    int writeError = 0;

  private:
    void submit(bool last);
    bool writeOldest(std::FILE* file);
    bool writeChunk(std::FILE* file, const std::uint8_t* head, std::size_t headBytes, const std::uint8_t* data,
                    std::size_t dataBytes, const std::uint8_t* tail, std::size_t tailBytes);

    std::size_t rowBytes_, pixelBytes_;
    std::int32_t rows_, rowsAdded_ = 0;
    bool filtered_;
    bool whole_;                       // held whole for libdeflate
    std::size_t stripRows_;
    std::vector<std::uint8_t> strip_;  // the row above the strip being filled, then its rows
    std::size_t stripFilled_ = 0;
    std::int32_t workers_;
    std::deque<std::future<DeflatedStrip>> pending_;
    bool headerWritten_ = false;
    std::uint32_t adler_ = 1;
    bool lastSubmitted_ = false;
};

}  // namespace ilbmtool
