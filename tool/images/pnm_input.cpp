#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

#include "tool/base/failure.h"
#include "tool/images/image_input.h"

namespace ilbmtool {

namespace {

// Header words from the stream; the byte after the last word is left unread.
struct Cursor {
    InputStream& input;
    int next = -2;  // the byte looked at, -2 before the first

    int peek() {
        if (next == -2) next = input.byte();
        return next;
    }
    void take() { next = -2; }

    // Skips blanks and "#" comments, then reads one word.
    std::string word() {
        for (;;) {
            while (peek() >= 0 && std::isspace(peek())) take();
            if (peek() == '#') {
                while (peek() >= 0 && peek() != '\n') take();
                continue;
            }
            break;
        }
        std::string w;
        while (peek() >= 0 && !std::isspace(peek()) && w.size() < 64) {
            w += static_cast<char>(peek());
            take();
        }
        return w;
    }
};

std::uint32_t number(const std::string& word, const std::string& name) {
    if (word.empty() || word.size() > 9 || word.find_first_not_of("0123456789") != std::string::npos)
        fail(name + ": not a readable netpbm file: '" + word + "' where a number belongs");
    return static_cast<std::uint32_t>(std::stoul(word));
}

}  // namespace

NetpbmHeader readNetpbmHeader(InputStream& input) {
    const std::string& name = input.name();
    // Comments may make a header long, but not endless.
    input.limit(std::uint64_t{1} << 20, "a netpbm header");
    Cursor c{input};
    const std::string magic = c.word();
    std::uint32_t width = 0, height = 0, depth = 0, maxval = 0;
    if (magic == "P5" || magic == "P6") {
        width = number(c.word(), name);
        height = number(c.word(), name);
        maxval = number(c.word(), name);
        depth = magic == "P5" ? 1 : 3;
    } else if (magic == "P7") {
        for (std::string key = c.word(); key != "ENDHDR"; key = c.word()) {
            if (key.empty()) fail(name + ": not a readable PAM file: its header has no ENDHDR");
            if (key == "TUPLTYPE") {
                c.word();
            } else if (key == "WIDTH") {
                width = number(c.word(), name);
            } else if (key == "HEIGHT") {
                height = number(c.word(), name);
            } else if (key == "DEPTH") {
                depth = number(c.word(), name);
            } else if (key == "MAXVAL") {
                maxval = number(c.word(), name);
            } else {
                fail(name + ": not a readable PAM file: unknown header line '" + key + "'");
            }
        }
        if (depth < 1 || depth > 4)
            fail(name + ": a PAM of depth " + std::to_string(depth) + " is no grey or RGB image");
    } else {
        fail(name + ": not a PPM, PGM or PAM file");
    }
    if (maxval < 1 || maxval > 65535) fail(name + ": not a readable netpbm file: maxval " + std::to_string(maxval));
    checkImageSize(name, width, height);
    // The single blank after the header: the word's end left it unread.
    if (c.peek() < 0 || !std::isspace(c.peek())) failCutShort(name);
    c.take();
    const std::uint64_t sampleBytes = maxval > 255 ? 2 : 1;
    const std::uint64_t pixels = std::uint64_t{width} * height;
    return {width, height, depth, maxval, pixels * depth * sampleBytes};
}

std::string cutShortText(const std::string& name) {
    return name + ": the file is cut short: it holds fewer pixels than its header says";
}

void failCutShort(const std::string& name) { fail(cutShortText(name)); }

Picture decodeNetpbm(InputStream& input) {
    const std::string& name = input.name();
    const NetpbmHeader header = readNetpbmHeader(input);
    const std::uint32_t width = header.width, height = header.height, depth = header.depth, maxval = header.maxval;
    const std::uint64_t pixels = std::uint64_t{width} * height;
    const std::size_t sampleBytes = maxval > 255 ? 2 : 1;
    const std::uint64_t need = header.sampleBytes;
    // Exactly the samples of this image: whatever follows (another image of
    // a stream) is left unread.
    input.limit(need, "its header");
    const auto readSamples = [&](std::uint8_t* into) {
        if (input.read(into, static_cast<std::size_t>(need)) != need) failCutShort(name);
    };

    Picture picture;
    picture.width = static_cast<std::int32_t>(width);
    picture.height = static_cast<std::int32_t>(height);
    picture.kind = PictureKind::Rgb;
    if (maxval == 255 && depth == 3) {  // the common case: the samples as they stand
        picture.pixels.resize(static_cast<std::size_t>(need));
        readSamples(picture.pixels.data());
        return picture;
    }
    std::vector<std::uint8_t> samples(static_cast<std::size_t>(need));
    readSamples(samples.data());
    picture.pixels.resize(static_cast<std::size_t>(pixels) * 3);
    std::uint8_t* const out = picture.pixels.data();
    const std::uint8_t* in = samples.data();
    const auto sample = [&](std::size_t i) -> std::uint8_t {
        const std::uint32_t v = sampleBytes == 2 ? (std::uint32_t{in[2 * i]} << 8 | in[2 * i + 1]) : in[i];
        if (maxval == 255) return static_cast<std::uint8_t>(v);
        return static_cast<std::uint8_t>((std::min(v, maxval) * 255 + maxval / 2) / maxval);
    };
    // Grey (and grey with alpha) tuples repeat their level; alpha, the last
    // sample of 2 and 4, is kept beside the colours.
    const bool grey = depth <= 2;
    const bool alpha = depth == 2 || depth == 4;
    if (alpha) picture.alpha.resize(static_cast<std::size_t>(pixels));
    for (std::size_t p = 0; p < pixels; ++p) {
        const std::size_t t = p * depth;
        for (std::size_t k = 0; k < 3; ++k) out[3 * p + k] = sample(grey ? t : t + k);
        if (alpha) picture.alpha[p] = sample(t + depth - 1);
    }
    return picture;
}

}  // namespace ilbmtool
