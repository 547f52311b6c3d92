#include "tool/images/png_deflate.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <system_error>
#include <thread>

#include "tool/base/quiet_threads.h"

namespace ilbmtool {

namespace {

// Up to this many filtered bytes an image is held whole (a page of 1024 x
// 1024 at 24 bits is 3 MiB).
constexpr std::size_t kWholeBytes = 4u << 20;
// A strip: enough bytes that a deflate's start and its flush cost little,
// few enough that the strips in flight stay small beside the page.
constexpr std::size_t kStripBytes = 1u << 20;
// libdeflate at the level the rows were deflated at before (zlib's 6):
// about the same size at a third of the time. Strips of unfiltered
// (indexed) rows take zlib's level 6; filtered rows, mostly small values
// in runs, take zlib's run-length strategy: on the 24-bit benchmark image
// 5% smaller than level 6 at a tenth of its time (on a HAM image 8%
// larger), where level 6 took 3.6 s of processor time for 48 MiB.
constexpr int kWholeLevel = 6;
constexpr int kStripLevel = 6;
constexpr std::int32_t kMostWorkers = 16;

std::atomic<std::int32_t> sharedWorkers{0};  // 0: the cores, at most kMostWorkers

std::int32_t workersNow() {
    const std::int32_t shared = sharedWorkers.load();
    if (shared > 0) return shared;
    const auto cores = static_cast<std::int32_t>(std::thread::hardware_concurrency());
    return std::clamp(cores, 1, kMostWorkers);
}

// One compressor per thread, kept: allocating it costs more than deflating
// a small image.
struct CompressorFree {
    void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};

libdeflate_compressor* wholeCompressor() {
    thread_local std::unique_ptr<libdeflate_compressor, CompressorFree> kept(libdeflate_alloc_compressor(kWholeLevel));
    return kept.get();
}

void putBigEndian(std::uint8_t* at, std::uint32_t value) {
    at[0] = static_cast<std::uint8_t>(value >> 24);
    at[1] = static_cast<std::uint8_t>(value >> 16);
    at[2] = static_cast<std::uint8_t>(value >> 8);
    at[3] = static_cast<std::uint8_t>(value);
}

std::uint8_t paeth(int a, int b, int c) {
    const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    return static_cast<std::uint8_t>(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

// Rows as PNG stores them, each after its filter byte. `raw` holds the row
// above the first (zeros for the image's first row) and then the rows.
// Filtered rows take, row by row, the filter whose bytes sum least as
// signed values (PNG's own advice for choosing among the five).
std::vector<std::uint8_t> filterRows(const std::vector<std::uint8_t>& raw, std::size_t rowBytes, std::size_t pixelBytes,
                                     bool filtered) {
    const std::size_t rows = raw.size() / rowBytes - 1;
    std::vector<std::uint8_t> out(rows * (rowBytes + 1));
    std::vector<std::uint8_t> candidates(5 * rowBytes);
    const std::size_t left = std::min(pixelBytes, rowBytes);
    for (std::size_t y = 0; y < rows; ++y) {
        const std::uint8_t* up = raw.data() + y * rowBytes;
        const std::uint8_t* row = up + rowBytes;
        std::uint8_t* line = out.data() + y * (rowBytes + 1);
        if (!filtered) {
            line[0] = 0;
            std::memcpy(line + 1, row, rowBytes);
            continue;
        }
        std::uint64_t sums[5] = {};
        std::uint8_t* f[5];
        for (int k = 0; k < 5; ++k) f[k] = candidates.data() + static_cast<std::size_t>(k) * rowBytes;
        const auto signedSize = [](std::uint8_t v) { return static_cast<std::uint64_t>(v < 128 ? v : 256 - v); };
        for (std::size_t i = 0; i < rowBytes; ++i) {
            const int x = row[i], a = i >= left ? row[i - left] : 0, b = up[i], c = i >= left ? up[i - left] : 0;
            f[0][i] = static_cast<std::uint8_t>(x);
            f[1][i] = static_cast<std::uint8_t>(x - a);
            f[2][i] = static_cast<std::uint8_t>(x - b);
            f[3][i] = static_cast<std::uint8_t>(x - ((a + b) >> 1));
            f[4][i] = static_cast<std::uint8_t>(x - paeth(a, b, c));
            for (int k = 0; k < 5; ++k) sums[k] += signedSize(f[k][i]);
        }
        int best = 0;
        for (int k = 1; k < 5; ++k)
            if (sums[k] < sums[best]) best = k;
        line[0] = static_cast<std::uint8_t>(best);
        std::memcpy(line + 1, f[best], rowBytes);
    }
    return out;
}

// A strip as raw deflate; a sync flush ends all but the last on a byte
// boundary, where the next strip's deflate may start.
DeflatedStrip deflateStrip(const std::vector<std::uint8_t>& raw, std::size_t rowBytes, std::size_t pixelBytes,
                           bool filter, bool last) {
    const std::vector<std::uint8_t> filtered = filterRows(raw, rowBytes, pixelBytes, filter);
    DeflatedStrip strip;
    strip.filteredBytes = filtered.size();
    strip.adler = static_cast<std::uint32_t>(adler32(1, filtered.data(), static_cast<uInt>(filtered.size())));
    z_stream z{};
    if (deflateInit2(&z, filter ? 1 : kStripLevel, Z_DEFLATED, -15, 8, filter ? Z_RLE : Z_DEFAULT_STRATEGY) != Z_OK) {
        strip.error = "not enough memory to compress the image";
        return strip;
    }
    strip.bytes.resize(deflateBound(&z, static_cast<uLong>(filtered.size())) + 16);
    z.next_in = const_cast<std::uint8_t*>(filtered.data());
    z.avail_in = static_cast<uInt>(filtered.size());
    z.next_out = strip.bytes.data();
    z.avail_out = static_cast<uInt>(strip.bytes.size());
    const int flush = last ? Z_FINISH : Z_SYNC_FLUSH;
    int ret = Z_OK;
    while ((ret = deflate(&z, flush)) == Z_OK && (z.avail_in > 0 || z.avail_out == 0 || last)) {
        if (z.avail_out == 0) {  // past the bound: never expected, handled all the same
            const std::size_t used = strip.bytes.size();
            strip.bytes.resize(used * 2);
            z.next_out = strip.bytes.data() + used;
            z.avail_out = static_cast<uInt>(used);
        }
    }
    const bool done = last ? ret == Z_STREAM_END : (ret == Z_OK || ret == Z_BUF_ERROR) && z.avail_in == 0;
    strip.bytes.resize(strip.bytes.size() - z.avail_out);
    deflateEnd(&z);
    if (!done) strip.error = "the image could not be compressed (zlib error " + std::to_string(ret) + ")";
    return strip;
}

}  // namespace

void sharePngWorkers(std::int32_t most) { sharedWorkers = std::clamp(most, 1, kMostWorkers); }

PngImageData::PngImageData(std::size_t rowBytes, std::size_t pixelBytes, std::int32_t rows, bool filtered)
    : rowBytes_(rowBytes), pixelBytes_(std::max<std::size_t>(pixelBytes, 1)), rows_(rows), filtered_(filtered) {
    const std::size_t lineBytes = rowBytes_ + 1;
    whole_ = lineBytes * static_cast<std::size_t>(rows_) <= kWholeBytes;
    stripRows_ = whole_ ? static_cast<std::size_t>(rows_) : std::max<std::size_t>(1, kStripBytes / lineBytes);
    workers_ = whole_ ? 1 : workersNow();
    // The row above the strip, then its rows.
    strip_.assign(rowBytes_ * (stripRows_ + 1), 0);
    stripFilled_ = rowBytes_;
}

PngImageData::~PngImageData() {
    for (auto& strip : pending_)
        if (strip.valid()) strip.wait();
}

bool PngImageData::addRow(const std::uint8_t* row, std::FILE* file) {
    std::memcpy(strip_.data() + stripFilled_, row, rowBytes_);
    stripFilled_ += rowBytes_;
    ++rowsAdded_;
    const bool last = rowsAdded_ == rows_;
    if (stripFilled_ < strip_.size() && !last) return true;

    if (whole_) {
        libdeflate_compressor* compressor = wholeCompressor();
        if (compressor == nullptr) {
            error = "not enough memory to compress the image";
            return false;
        }
        strip_.resize(stripFilled_);
        const std::vector<std::uint8_t> lines = filterRows(strip_, rowBytes_, pixelBytes_, filtered_);
        std::vector<std::uint8_t> zlib(libdeflate_zlib_compress_bound(compressor, lines.size()));
        const std::size_t size = libdeflate_zlib_compress(compressor, lines.data(), lines.size(), zlib.data(), zlib.size());
        if (size == 0) {
            error = "the image could not be compressed";
            return false;
        }
        return writeChunk(file, nullptr, 0, zlib.data(), size, nullptr, 0);
    }
    submit(last);
    // Strips are written in order, the oldest once as many are in flight
    // as there are workers (or at once with one), and all after the last.
    while (!pending_.empty() && (last || pending_.size() >= static_cast<std::size_t>(workers_)))
        if (!writeOldest(file)) return false;
    return true;
}

void PngImageData::submit(bool last) {
    auto raw = std::make_shared<std::vector<std::uint8_t>>(
        strip_.begin(), strip_.begin() + static_cast<std::ptrdiff_t>(stripFilled_));
    // The strip's last row is the next one's row above.
    std::memcpy(strip_.data(), strip_.data() + stripFilled_ - rowBytes_, rowBytes_);
    stripFilled_ = rowBytes_;
    lastSubmitted_ = last;
    const std::size_t rowBytes = rowBytes_, pixelBytes = pixelBytes_;
    const bool filter = filtered_;
    const auto work = [raw, rowBytes, pixelBytes, filter, last] {
        return deflateStrip(*raw, rowBytes, pixelBytes, filter, last);
    };
    if (workers_ > 1) {
        try {
            const QuietStarts quiet;
            pending_.push_back(std::async(std::launch::async, work));
            return;
        } catch (const std::system_error&) {
            // No thread to be had: deflated here.
        }
    }
    std::promise<DeflatedStrip> done;
    done.set_value(work());
    pending_.push_back(done.get_future());
}

bool PngImageData::writeOldest(std::FILE* file) {
    DeflatedStrip strip;
    try {
        strip = pending_.front().get();
    } catch (const std::exception&) {
        strip.error = "not enough memory to compress the image";
    }
    pending_.pop_front();
    if (!strip.error.empty()) {
        error = strip.error;
        return false;
    }
    adler_ = static_cast<std::uint32_t>(adler32_combine(adler_, strip.adler, static_cast<z_off_t>(strip.filteredBytes)));
    // zlib's header: deflate, a 32 KiB window, a fast level (FLEVEL 1),
    // checked to a multiple of 31.
    static const std::uint8_t header[2] = {0x78, 0x5E};
    std::uint8_t trailer[4];
    const bool last = pending_.empty() && lastSubmitted_;
    if (last) putBigEndian(trailer, adler_);
    const bool first = !headerWritten_;
    headerWritten_ = true;
    return writeChunk(file, first ? header : nullptr, first ? 2 : 0, strip.bytes.data(), strip.bytes.size(),
                      last ? trailer : nullptr, last ? 4 : 0);
}

bool PngImageData::writeChunk(std::FILE* file, const std::uint8_t* head, std::size_t headBytes,
                              const std::uint8_t* data, std::size_t dataBytes, const std::uint8_t* tail,
                              std::size_t tailBytes) {
    static const std::uint8_t type[4] = {'I', 'D', 'A', 'T'};
    std::uint8_t start[8], end[4];
    putBigEndian(start, static_cast<std::uint32_t>(headBytes + dataBytes + tailBytes));
    std::memcpy(start + 4, type, 4);
    uLong crc = crc32(0, type, 4);
    if (headBytes > 0) crc = crc32(crc, head, static_cast<uInt>(headBytes));
    crc = crc32_z(crc, data, dataBytes);
    if (tailBytes > 0) crc = crc32(crc, tail, static_cast<uInt>(tailBytes));
    putBigEndian(end, static_cast<std::uint32_t>(crc));
    const auto put = [&](const std::uint8_t* bytes, std::size_t count) {
        return count == 0 || std::fwrite(bytes, 1, count, file) == count;
    };
    if (put(start, 8) && put(head, headBytes) && put(data, dataBytes) && put(tail, tailBytes) && put(end, 4)) return true;
    writeError = errno != 0 ? errno : EIO;
    return false;
}

}  // namespace ilbmtool
