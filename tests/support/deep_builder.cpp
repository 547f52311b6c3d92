#include "tests/support/deep_builder.h"

#include <stdexcept>

namespace ilbmtest {

Bytes dpelData(const std::vector<DeepElementSpec>& elements) {
    Bytes d;
    appendBe32(d, static_cast<std::uint32_t>(elements.size()));
    for (const DeepElementSpec& e : elements) {
        appendBe16(d, e.type);
        appendBe16(d, e.bits);
    }
    return d;
}

std::vector<std::int16_t> smallStepTable() {
    return {0, 1, 2, 3, 4, 5, 6, 7, -1, -2, -3, -4, -5, -6, -7, 8};
}

Bytes tvdcRow(const Bytes& pixels, std::uint32_t width, std::uint32_t elements, const std::vector<std::int16_t>& table) {
    Bytes out;
    for (std::uint32_t e = 0; e < elements; ++e) {
        std::vector<std::uint8_t> nibbles;
        std::uint8_t value = 0;
        std::uint32_t x = 0;
        while (x < width) {
            const std::uint8_t next = pixels[x * elements + e];
            if (next == value) {
                std::uint32_t repeat = 1;
                while (x + repeat < width && repeat < 16 && pixels[(x + repeat) * elements + e] == value) ++repeat;
                nibbles.push_back(0);
                nibbles.push_back(static_cast<std::uint8_t>(repeat - 1));
                x += repeat;
                continue;
            }
            const auto step = static_cast<std::int8_t>(static_cast<std::uint8_t>(next - value));
            std::size_t index = 0;
            while (index < table.size() && (table[index] == 0 || static_cast<std::int8_t>(table[index]) != step)) ++index;
            if (index == table.size()) throw std::runtime_error("tvdcRow: a step the table does not hold");
            nibbles.push_back(static_cast<std::uint8_t>(index));
            value = next;
            ++x;
        }
        if (nibbles.size() % 2 == 1) nibbles.push_back(0);
        for (std::size_t i = 0; i < nibbles.size(); i += 2)
            out.push_back(static_cast<std::uint8_t>(nibbles[i] << 4 | nibbles[i + 1]));
    }
    return out;
}

Bytes DeepImage::bodyData() const {
    std::uint32_t pixelBytes = 0;
    for (const DeepElementSpec& e : elements) pixelBytes += e.bits / 8;
    const std::size_t rowBytes = static_cast<std::size_t>(width) * pixelBytes;
    if (compression == 0) return pixels;
    Bytes out;
    for (std::uint32_t y = 0; y < height; ++y) {
        const Bytes row(pixels.begin() + static_cast<std::ptrdiff_t>(y * rowBytes),
                        pixels.begin() + static_cast<std::ptrdiff_t>((y + 1) * rowBytes));
        append(out, compression == 1 ? packRuns(row) : tvdcRow(row, width, static_cast<std::uint32_t>(elements.size()), table));
    }
    return out;
}

Bytes DeepImage::file() const {
    Bytes dgbl;
    appendBe16(dgbl, displayWidth.value_or(width));
    appendBe16(dgbl, displayHeight.value_or(height));
    appendBe16(dgbl, compression);
    dgbl.push_back(1);
    dgbl.push_back(1);
    std::vector<Bytes> chunks{chunk("DGBL", dgbl), chunk("DPEL", dpelData(elements))};
    if (displayWidth) {
        Bytes dloc;
        appendBe16(dloc, width);
        appendBe16(dloc, height);
        appendBe16(dloc, 0);
        appendBe16(dloc, 0);
        chunks.push_back(chunk("DLOC", dloc));
    }
    if (compression == 5) {
        Bytes t;
        for (std::int16_t v : table) appendBe16(t, static_cast<std::uint16_t>(v));
        chunks.push_back(chunk("TVDC", t));
    }
    chunks.push_back(chunk("DBOD", bodyData()));
    return form("DEEP", chunks);
}

Bytes runPixelBody(bool twelveBit, const std::vector<std::uint32_t>& pixels) {
    Bytes out;
    std::size_t i = 0;
    while (i < pixels.size()) {
        std::size_t run = 1;
        while (i + run < pixels.size() && pixels[i + run] == pixels[i] && run < 0xFFFF) ++run;
        const std::uint32_t p = pixels[i];
        const std::uint32_t inWord = twelveBit ? 7 : 127;
        const std::uint32_t count = run <= inWord ? static_cast<std::uint32_t>(run) : 0;
        if (twelveBit) {
            appendBe16(out, ((p >> 20) & 0xF) << 12 | ((p >> 12) & 0xF) << 8 | ((p >> 4) & 0xF) << 4 | count);
        } else {
            out.push_back(static_cast<std::uint8_t>(p >> 16));
            out.push_back(static_cast<std::uint8_t>(p >> 8));
            out.push_back(static_cast<std::uint8_t>(p));
            out.push_back(static_cast<std::uint8_t>(count));
        }
        if (count == 0) {
            if (run <= 255) {
                out.push_back(static_cast<std::uint8_t>(run));
            } else {
                out.push_back(0);
                appendBe16(out, static_cast<std::uint32_t>(run));
            }
        }
        i += run;
    }
    return out;
}

Bytes runPixelFile(bool twelveBit, std::uint32_t width, std::uint32_t height, const Bytes& body) {
    return form(twelveBit ? "RGBN" : "RGB8",
                {bmhd(width, height, twelveBit ? 13 : 25, 0, 4), camg(0), chunk("BODY", body)});
}

}  // namespace ilbmtest
