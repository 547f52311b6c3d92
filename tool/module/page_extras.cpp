#include "tool/module/page_extras.h"

namespace ilbmtool {

std::string chunkText(const StoredChunk& chunk) {
    std::string text;
    for (const std::uint8_t c : chunk.data) {
        if (c == 0) break;
        text += static_cast<char>(c);
    }
    const auto end = text.find_last_not_of(" \t\r\n");
    return end == std::string::npos ? std::string() : text.substr(0, end + 1);
}

std::vector<std::pair<std::string, std::string>> pngTexts(const PageExtras& extras) {
    struct Keyword {
        std::uint32_t id;
        const char* keyword;
    };
    static const Keyword kKeywords[] = {{fltChunkId("ANNO"), "Comment"},
                                        {fltChunkId("AUTH"), "Author"},
                                        {fltChunkId("NAME"), "Title"},
                                        {fltChunkId("(c) "), "Copyright"}};
    std::vector<std::pair<std::string, std::string>> texts;
    for (const StoredChunk& chunk : extras.chunks) {
        for (const Keyword& k : kKeywords) {
            if (chunk.id != k.id) continue;
            std::string text;
            for (const char c : chunkText(chunk)) {
                const auto u = static_cast<unsigned char>(c);
                if (u == '\r') {
                    text += '\n';
                } else if (u == '\n' || (u >= 0x20 && u != 0x7F && (u < 0x80 || u >= 0xA0))) {
                    text += c;
                }
            }
            if (!text.empty()) texts.emplace_back(k.keyword, text);
        }
    }
    return texts;
}

std::string pixelAspect(const FltPageDetails& details) {
    if ((details.fields & FLT_DETAIL_ASPECT) == 0) return "";
    return std::to_string(details.xAspect) + ":" + std::to_string(details.yAspect);
}

bool pixelsNotSquare(const FltPageDetails& details) {
    return (details.fields & FLT_DETAIL_ASPECT) != 0 && details.xAspect != details.yAspect;
}

bool pageHasAlpha(const FltPageDetails& details) {
    return (details.fields & (FLT_DETAIL_TRANSPARENT | FLT_DETAIL_MASK_PLANE)) != 0;
}

std::string transparencyNote(const FltPageDetails& details, std::size_t colours) {
    if (details.masking != 2 || (details.fields & FLT_DETAIL_TRANSPARENT) != 0) return "";
    const std::string colour = std::to_string(details.transparentColour);
    if (colours == 0)
        return "the transparent colour " + colour + " is no colour of a page without a colour map: kept opaque";
    return "the transparent colour " + colour + " is not one of the page's " + std::to_string(colours) +
           " colours: kept opaque";
}

}  // namespace ilbmtool
