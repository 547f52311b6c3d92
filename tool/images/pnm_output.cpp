// Netpbm output: PPM (always red, green, blue) and PAM (GRAYSCALE for grey
// images, RGB otherwise). Both are a text header and raw rows, so the rows
// are made right in an output buffer that goes to the file in large
// writes; several images may follow each other.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "tool/images/image_output.h"

#if defined(__linux__)
#include <fcntl.h>
#endif

namespace ilbmtool {

namespace {

// Large enough that a write costs little per byte, small enough to stay a
// few rows of the biggest page.
constexpr std::size_t kFlushAt = 1 << 20;
// Writes in the middle of the output end on a page boundary of the file:
// a write that starts inside a page the cache holds only in part costs the
// system about twice as much as one that starts on a boundary.
constexpr std::size_t kPage = 4096;
// Room after a row: pixel stores may write one byte past its end.
constexpr std::size_t kSlack = 8;

bool pnmFailed(ImageOutput& out) {
    out.error = writeFailure(out, errno);
    return false;
}

bool greyPam(const ImageOutput& out) {
    return out.format == ImageFormat::Pam && out.header.layout == PixelLayout::Grey;
}

// PPM holds no alpha: RGBA goes out as RGB there.
std::size_t pixelBytesOf(const ImageOutput& out) {
    switch (out.header.layout) {
        case PixelLayout::Rgba: return out.format == ImageFormat::Pam ? 4u : 3u;
        case PixelLayout::Rgb16: return 6u;
        case PixelLayout::Rgba16: return out.format == ImageFormat::Pam ? 8u : 6u;
        default: return greyPam(out) ? 1u : 3u;
    }
}

std::size_t rowBytesOf(const ImageOutput& out) { return static_cast<std::size_t>(out.header.width) * pixelBytesOf(out); }

// Makes the pending buffer hold `room` bytes, keeping those pending. The
// bytes are not cleared: each is written before it is sent.
void resizePending(ImageOutput& out, std::size_t room) {
    std::unique_ptr<std::uint8_t[]> bigger(new std::uint8_t[room]);
    if (out.pendingBytes > 0) std::memcpy(bigger.get(), out.pending.get(), out.pendingBytes);
    out.pending = std::move(bigger);
    out.pendingRoom = room;
}

// Room for `count` more bytes at the end of the pending output; the bytes
// become part of it with commit().
std::uint8_t* reserve(ImageOutput& out, std::size_t count) {
    const std::size_t needed = out.pendingBytes + count + kSlack;
    if (out.pendingRoom < needed) resizePending(out, std::max(needed, std::min(2 * out.pendingRoom, kFlushAt + kSlack)));
    return out.pending.get() + out.pendingBytes;
}

// The buffer an image needs, taken once at its start: the whole image
// when it is smaller than a flush (a small image is then one write), or a
// flush and a row. Growing it row by row would copy it, and clearing it
// would cost as much as filling it. Small images of a stream gather before
// a flush: the buffer at least doubles each time it grows, or each image
// would copy all those pending.
void reserveForImage(ImageOutput& out, std::size_t headerBytes) {
    const std::size_t rowBytes = rowBytesOf(out);
    const std::size_t image = headerBytes + rowBytes * static_cast<std::size_t>(std::max(out.header.height, 0));
    const std::size_t most = kFlushAt + rowBytes + kSlack;
    const std::size_t room = std::min(out.pendingBytes + image + kSlack, most);
    if (out.pendingRoom < room) resizePending(out, std::max(room, std::min(2 * out.pendingRoom, most)));
}

// Writes the first `count` pending bytes and moves the rest to the front.
bool writePending(ImageOutput& out, std::size_t count) {
    if (count == 0) return true;
    if (std::fwrite(out.pending.get(), 1, count, out.file) != count) {
        out.pendingBytes = 0;
        return pnmFailed(out);
    }
    out.flushedBytes += count;
    out.pendingBytes -= count;
    std::memmove(out.pending.get(), out.pending.get() + count, out.pendingBytes);
    return true;
}

bool commit(ImageOutput& out, std::size_t count) {
    out.pendingBytes += count;
    if (out.pendingBytes < kFlushAt) return true;
    const std::size_t pastBoundary = (out.flushedBytes + out.pendingBytes) % kPage;
    return writePending(out, out.pendingBytes - pastBoundary);
}

// Pixels red, green, blue from the colour table, each store four bytes:
// the fourth is overwritten by the next pixel or lands in the slack.
template <bool OneByte>
struct PutMapped {
    const std::uint8_t (*colours)[4];
    std::uint8_t* to;
    void operator()(std::size_t x, unsigned index) const {
        if constexpr (OneByte) {
            to[x] = colours[index][0];
        } else {
            std::memcpy(to + 3 * x, colours[index], 4);
        }
    }
};

// Byte indices to red, green, blue, four pixels in two stores: their
// colours, read as little-endian words (red low, the 0 on top), closed up
// into 12 bytes. One store per pixel left the loop waiting on stores.
std::size_t mapIndicesByFours(const std::uint8_t (*colours)[4], const std::uint8_t* indices, std::uint8_t* to,
                              std::size_t width) {
    std::size_t x = 0;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    for (; x + 4 <= width; x += 4) {
        std::uint32_t c[4];
        for (std::size_t k = 0; k < 4; ++k) std::memcpy(&c[k], colours[indices[x + k]], 4);
        const std::uint64_t low = c[0] | static_cast<std::uint64_t>(c[1]) << 24 | static_cast<std::uint64_t>(c[2]) << 48;
        const std::uint32_t high = c[2] >> 16 | c[3] << 8;
        std::memcpy(to + 3 * x, &low, 8);
        std::memcpy(to + 3 * x + 8, &high, 4);
    }
#endif
    return x;
}

template <bool OneByte>
void mapFields(const HostRowSource& s, const std::uint8_t* hostRow, std::uint8_t* to) {
    const auto width = static_cast<std::size_t>(s.width);
    const PutMapped<OneByte> put{s.colours, to};
    switch (s.bits) {
        case 8: {
            std::size_t x = 0;
            if constexpr (!OneByte) x = mapIndicesByFours(s.colours, hostRow, to, width);
            for (; x < width; ++x) put(x, hostRow[x]);
            return;
        }
        case 4:
            for (std::size_t x = 0; x < width; ++x) put(x, (hostRow[x >> 1] >> (x & 1 ? 0 : 4)) & 0x0Fu);
            return;
        case 2:
            for (std::size_t x = 0; x < width; ++x) put(x, (hostRow[x >> 2] >> (6 - 2 * (x & 3))) & 0x03u);
            return;
        case 1:
            for (std::size_t x = 0; x < width; ++x) put(x, (hostRow[x >> 3] >> (7 - (x & 7))) & 0x01u);
            return;
        default: {
            // Fields of 3, 5, 6 or 7 bits may straddle two bytes.
            const auto depth = static_cast<std::size_t>(s.bits);
            for (std::size_t x = 0; x < width; ++x) {
                const std::size_t bit = x * depth;
                const unsigned pair = static_cast<unsigned>(hostRow[bit >> 3]) << 8 |
                                      ((bit & 7) + depth > 8 ? hostRow[(bit >> 3) + 1] : 0u);
                put(x, (pair >> (16 - depth - (bit & 7))) & ((1u << depth) - 1));
            }
        }
    }
}

// 24-bit blue, green, red to red, green, blue: byte j of the output is
// byte j + 2, j or j - 2 of the input as j is 0, 1 or 2 past a multiple of
// 3. So an output word is three input words, at those distances, under
// masks that repeat every three words (24 bytes, 8 pixels). The first and
// last pixels, where those words would reach past the row, go byte by
// byte.
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
// The bytes of the word at `offset` (mod 3) that come from `distance`
// (+2, 0, -2) in the input.
constexpr std::uint64_t swapMask(unsigned offset, int distance) {
    const unsigned wanted = distance == 2 ? 0 : distance == 0 ? 1 : 2;
    std::uint64_t mask = 0;
    for (unsigned i = 0; i < 8; ++i)
        if ((offset + i) % 3 == wanted) mask |= std::uint64_t{0xFF} << (8 * i);
    return mask;
}

inline std::uint64_t loadWord(const std::uint8_t* at) {
    std::uint64_t w;
    std::memcpy(&w, at, 8);
    return w;
}

// Output word at `offset` (offset mod 3 = Phase).
template <unsigned Phase>
inline void swapWord(const std::uint8_t* from, std::uint8_t* to, std::size_t offset) {
    constexpr std::uint64_t ahead = swapMask(Phase, 2), same = swapMask(Phase, 0), behind = swapMask(Phase, -2);
    const std::uint64_t w = (loadWord(from + offset + 2) & ahead) | (loadWord(from + offset) & same) |
                            (loadWord(from + offset - 2) & behind);
    std::memcpy(to + offset, &w, 8);
}
#endif

void swapOuter(const std::uint8_t* __restrict from, std::uint8_t* __restrict to, std::size_t width) {
    std::size_t x = 0;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    // Words from byte 24 on, while the word 2 bytes ahead stays in the row.
    const std::size_t bytes = 3 * width;
    if (bytes >= 24 + 24 + 2) {
        for (x = 0; x < 8; ++x) {
            to[3 * x] = from[3 * x + 2];
            to[3 * x + 1] = from[3 * x + 1];
            to[3 * x + 2] = from[3 * x];
        }
        std::size_t offset = 24;
        for (; offset + 24 + 2 <= bytes; offset += 24) {
            swapWord<0>(from, to, offset);
            swapWord<2>(from, to, offset + 8);
            swapWord<1>(from, to, offset + 16);
        }
        x = offset / 3;
    }
#endif
    for (; x < width; ++x) {
        to[3 * x] = from[3 * x + 2];
        to[3 * x + 1] = from[3 * x + 1];
        to[3 * x + 2] = from[3 * x];
    }
}



// Asks the file system for the blocks of the whole image before the
// first write, which spares it finding them a page at a time (48 MiB
// written in 1 MiB writes: 12 ms, 8 ms with the blocks reserved). The
// file's size is left to the writes; where the system cannot reserve,
// nothing changes.
void reserveBlocks(ImageOutput& out, std::uint64_t bytes) {
#if defined(__linux__) && defined(FALLOC_FL_KEEP_SIZE)
    if (out.path == "-" || bytes == 0) return;
    (void)fallocate(fileno(out.file), FALLOC_FL_KEEP_SIZE, static_cast<off_t>(out.flushedBytes),
                    static_cast<off_t>(bytes));
#else
    (void)out;
    (void)bytes;
#endif
}

}  // namespace

bool pnmFlush(ImageOutput& out) { return writePending(out, out.pendingBytes); }

bool pnmBegin(ImageOutput& out) {
    const ImageHeader& h = out.header;
    // netpbm's readers refuse a width or height of 0, so such a file would
    // be written for nobody.
    if (h.width < 1 || h.height < 1) {
        out.error = "cannot write " + out.path + ": a " + (out.format == ImageFormat::Ppm ? "PPM" : "PAM") +
                    " cannot hold an image of " + std::to_string(h.width) + " x " + std::to_string(h.height) +
                    " pixels";
        return false;
    }
    char text[160];
    int written;
    const bool wide = h.layout == PixelLayout::Rgb16 || h.layout == PixelLayout::Rgba16;
    const int maxval = wide ? 65535 : 255;
    if (out.format == ImageFormat::Ppm) {
        written = std::snprintf(text, sizeof text, "P6\n%d %d\n%d\n", h.width, h.height, maxval);
    } else {
        const bool alpha = h.layout == PixelLayout::Rgba || h.layout == PixelLayout::Rgba16;
        written = std::snprintf(text, sizeof text,
                                "P7\nWIDTH %d\nHEIGHT %d\nDEPTH %d\nMAXVAL %d\nTUPLTYPE %s\nENDHDR\n", h.width,
                                h.height, greyPam(out) ? 1 : alpha ? 4 : 3, maxval,
                                greyPam(out) ? "GRAYSCALE" : alpha ? "RGB_ALPHA" : "RGB");
    }
    if (written < 0 || static_cast<std::size_t>(written) >= sizeof text) return pnmFailed(out);
    reserveBlocks(out, static_cast<std::uint64_t>(written) +
                           static_cast<std::uint64_t>(rowBytesOf(out)) * static_cast<std::uint64_t>(h.height));
    reserveForImage(out, static_cast<std::size_t>(written));
    std::memcpy(reserve(out, static_cast<std::size_t>(written)), text, static_cast<std::size_t>(written));
    return commit(out, static_cast<std::size_t>(written));
}

bool pnmRow(ImageOutput& out, const std::uint8_t* samples) {
    const ImageHeader& h = out.header;
    const auto width = static_cast<std::size_t>(h.width);
    const std::size_t rowBytes = rowBytesOf(out);
    std::uint8_t* to = reserve(out, rowBytes);
    if (h.layout == PixelLayout::Indexed) {
        for (std::size_t x = 0; x < width; ++x) {
            const Rgb8 c = samples[x] < h.palette.size() ? h.palette[samples[x]] : Rgb8{};
            to[3 * x] = c.r;
            to[3 * x + 1] = c.g;
            to[3 * x + 2] = c.b;
        }
    } else if (h.layout == PixelLayout::Grey && !greyPam(out)) {
        for (std::size_t x = 0; x < width; ++x) to[3 * x] = to[3 * x + 1] = to[3 * x + 2] = samples[x];
    } else if (h.layout == PixelLayout::Rgba && out.format == ImageFormat::Ppm) {
        for (std::size_t x = 0; x < width; ++x) std::memcpy(to + 3 * x, samples + 4 * x, 3);
    } else if (h.layout == PixelLayout::Rgba16 && out.format == ImageFormat::Ppm) {
        for (std::size_t x = 0; x < width; ++x) std::memcpy(to + 6 * x, samples + 8 * x, 6);
    } else {
        std::memcpy(to, samples, rowBytes);
    }
    return commit(out, rowBytes);
}

bool pnmHostRow(ImageOutput& out, const HostRowSource& source, const std::uint8_t* hostRow) {
    const std::size_t rowBytes = rowBytesOf(out);
    std::uint8_t* to = reserve(out, rowBytes);
    const auto width = static_cast<std::size_t>(source.width);
    switch (source.kind) {
        case HostRowSource::Kind::Rgb:
            std::memcpy(to, hostRow, 3 * width);
            break;
        case HostRowSource::Kind::Bgr:
            swapOuter(hostRow, to, width);
            break;
        case HostRowSource::Kind::Mapped:
            if (source.oneByte) {
                mapFields<true>(source, hostRow, to);
            } else {
                mapFields<false>(source, hostRow, to);
            }
            break;
    }
    return commit(out, rowBytes);
}

}  // namespace ilbmtool
