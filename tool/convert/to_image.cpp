// ILBM pages to PNG, PAM and PPM, row by row as the module decodes them:
// one page, every page of a file, or the frames of a page's colour cycling.
#include "tool/convert/to_image.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>

#include "core/result_codes.h"
#include "tool/base/failure.h"
#include "tool/base/input_stream.h"
#include "tool/base/terminal_text.h"
#include "tool/colours/colour_cycles.h"
#include "tool/files/whole_image_file.h"
#include "tool/images/netpbm_rows.h"
#include "tool/module/describe_page.h"
#include "tool/module/module_errors.h"
#include "tool/module/page_extras.h"
#include "tool/module/transparency.h"

namespace ilbmtool {

namespace {

// OUT for page `page` of `pageCount` in --all-pages.
std::string numberedName(const std::string& pattern, std::int32_t page, std::int32_t pageCount) {
    const auto percent = pattern.find('%');
    if (percent != std::string::npos) {
        auto end = percent + 1;
        while (end < pattern.size() && std::isdigit(static_cast<unsigned char>(pattern[end]))) ++end;
        if (end < pattern.size() && pattern[end] == 'd') {
            std::string conversion = pattern.substr(percent, end - percent + 1);
            char number[32];
            std::snprintf(number, sizeof number, conversion.c_str(), page);
            return pattern.substr(0, percent) + number + pattern.substr(end + 1);
        }
    }
    const std::filesystem::path p(pattern);
    return (p.parent_path() / pageFileName(p.stem().string(), p.extension().string(), page, pageCount)).string();
}

ImageHeader headerFor(const PageLayout& layout) {
    ImageHeader h;
    h.width = layout.info.width;
    h.height = layout.info.height;
    if (layout.info.bitsPerPixel == 32) {
        h.layout = PixelLayout::Rgba;
    } else if (layout.info.bitsPerPixel == 48) {
        h.layout = PixelLayout::Rgb16;
    } else if (layout.info.bitsPerPixel == 64) {
        h.layout = PixelLayout::Rgba16;
    } else if (layout.info.bitsPerPixel > 8) {
        h.layout = PixelLayout::Rgb;
    } else if (layout.colorOrder == COLOR_ORDER_GRAY) {
        h.layout = PixelLayout::Grey;
    } else {
        h.layout = PixelLayout::Indexed;
        h.indexBits = layout.info.bitsPerPixel;
        // Every index the planes can hold gets an entry; a short colour map
        // leaves black, a long one is cut to what the planes reach.
        h.palette = layout.palette;
        h.palette.resize(std::size_t{1} << h.indexBits);
    }
    return h;
}

void failLoad(std::int32_t result, const std::string& in, std::uint32_t page, std::int32_t pageCount,
              std::int32_t rowsDone, const ImageOutput& out) {
    if (result == STOPPED_BY_TOOL) fail(out.error);
    ErrorSubject subject{Road::Load, in, page};
    subject.pageCount = pageCount;
    subject.rowsDone = rowsDone;
    fail(describeResult(result, subject));
}

// How the host rows of a page become netpbm bytes: 24-bit rows are
// reordered, the others mapped through the colours of the header's layout.
HostRowSource hostRowSource(const PageLayout& layout, const ImageOutput& out) {
    HostRowSource source;
    source.width = layout.info.width;
    source.bits = layout.info.bitsPerPixel;
    if (layout.info.bitsPerPixel > 8) {
        source.kind = layout.colorOrder == COLOR_ORDER_BGR ? HostRowSource::Kind::Bgr : HostRowSource::Kind::Rgb;
        return source;
    }
    source.kind = HostRowSource::Kind::Mapped;
    const bool grey = out.header.layout == PixelLayout::Grey;
    source.oneByte = grey && out.format == ImageFormat::Pam;
    for (std::size_t i = 0; i < 256; ++i) {
        // As the sample path: a grey page takes the red of its palette entry,
        // a colour-mapped one its header palette (black past the end).
        Rgb8 c{};
        if (grey) {
            const std::uint8_t level = i < layout.palette.size() ? layout.palette[i].r : 0;
            c = {level, level, level};
        } else if (i < out.header.palette.size()) {
            c = out.header.palette[i];
        }
        source.colours[i][0] = c.r;
        source.colours[i][1] = c.g;
        source.colours[i][2] = c.b;
    }
    return source;
}

// A page's colour map as one frame shows it, from the map and the page's
// chunks.
using Recolour = std::function<std::vector<Rgb8>(const std::vector<Rgb8>&, const PageExtras&)>;

// How the page's transparency reaches the output: not at all (PPM, or
// none to keep), as palette alpha, or as an alpha sample per pixel.
enum class AlphaOutput { None, PaletteAlpha, Samples };

// The header's texts, pixel aspect and alpha from what the module told of
// the page; `alphaCame` when row 0's alpha arrived before the first row.
AlphaOutput addPageExtras(ImageHeader& header, const PageExtras& extras, bool alphaCame, bool deep,
                          ImageFormat format) {
    header.texts = pngTexts(extras);
    if (pixelsNotSquare(extras.details)) {
        header.pixelWidth = extras.details.xAspect;
        header.pixelHeight = extras.details.yAspect;
    }
    if (!alphaCame || deep || format == ImageFormat::Ppm) return AlphaOutput::None;
    const auto colour = static_cast<std::size_t>(extras.details.transparentColour);
    if (header.layout == PixelLayout::Indexed && format == ImageFormat::Png &&
        (extras.details.fields & FLT_DETAIL_TRANSPARENT) != 0 && colour < header.palette.size()) {
        header.paletteAlpha.assign(colour + 1, 255);
        header.paletteAlpha[colour] = 0;
        return AlphaOutput::PaletteAlpha;
    }
    header.layout = PixelLayout::Rgba;
    return AlphaOutput::Samples;
}

// The output side of one page: its header from the layout its first band
// brings, with what the module told of the page beside its pixels (texts,
// pixel aspect, alpha); its rows as the module delivers them.
struct PageStream {
    const PageInfo* info = nullptr;
    ImageOutput* out = nullptr;
    Progress* progress = nullptr;
    Recolour recolour;
    PageLayout layout;
    std::vector<std::uint8_t> samples;
    HostRowSource source;
    bool split = false, netpbm = false, begun = false;
    PageExtras extras;
    std::vector<std::uint8_t> alpha, rgba;
    bool alphaCame = false;
    AlphaOutput alphaOutput = AlphaOutput::None;
    std::vector<Rgb8> colours;  // samples of a colour-mapped or grey page: each value's colour
    std::string note;           // what could not be kept, "" for nothing
    RowReceiver receiver;
};

void preparePageStream(PageStream& s, const PageInfo& info, ImageOutput& out, Progress& progress,
                       const Recolour& recolour = {}) {
    s.info = &info;
    s.out = &out;
    s.progress = &progress;
    s.recolour = recolour;
    s.split = info.bitsPerPixel == 32 || info.bitsPerPixel == 48 || info.bitsPerPixel == 64;
    s.netpbm = out.format != ImageFormat::Png && !s.split;
    s.begun = false;
    s.extras = PageExtras{};
    s.alpha.clear();
    s.alphaCame = false;
    s.alphaOutput = AlphaOutput::None;
    s.colours.clear();
    s.note.clear();
    s.receiver.extras = &s.extras;
    s.receiver.alpha = [&s](const std::uint8_t* a, std::int32_t) {
        s.alpha.assign(a, a + s.info->width);
        s.alphaCame = true;
        return true;
    };
    s.receiver.begin = [&s](const PageLayout& given) {
        PageLayout l = given;
        if (s.recolour) l.palette = s.recolour(l.palette, s.extras);
        s.layout = l;
        s.begun = true;
        ImageHeader header = headerFor(l);
        const std::int32_t bits = s.info->bitsPerPixel;
        s.note = transparencyNote(s.extras.details,
                                  bits <= 8 ? std::min<std::size_t>(l.palette.size(), std::size_t{1} << bits) : 0);
        const bool grey = header.layout == PixelLayout::Grey;
        const std::vector<Rgb8> palette = header.palette;
        s.alphaOutput = addPageExtras(header, s.extras, s.alphaCame, s.split, s.out->format);
        if (s.alphaOutput == AlphaOutput::Samples) {
            s.netpbm = false;
            s.rgba.resize(static_cast<std::size_t>(l.info.width) * 4);
            if (bits <= 8) {
                s.colours.resize(256);
                for (std::size_t i = 0; i < 256; ++i) {
                    const std::uint8_t level = i < l.palette.size() ? l.palette[i].r : 0;
                    s.colours[i] = grey ? Rgb8{level, level, level} : i < palette.size() ? palette[i] : Rgb8{};
                }
            }
        }
        s.samples.resize(static_cast<std::size_t>(l.info.width) * sampleBytesPerPixel(header.layout));
        if (!beginImage(*s.out, header)) return false;
        if (s.netpbm) s.source = hostRowSource(l, *s.out);
        return true;
    };
    s.receiver.row = [&s](const std::uint8_t* hostRow, std::int32_t y) {
        progressRows(*s.progress, y + 1, s.info->height);
        if (s.netpbm) return writeHostRow(*s.out, s.source, hostRow);
        if (s.split) {
            splitDeepRow(s.layout, hostRow, s.samples.data());
            return writeImageRow(*s.out, s.samples.data());
        }
        unpackHostRow(s.layout, hostRow, s.samples.data());
        if (s.alphaOutput == AlphaOutput::Samples) {
            const auto width = static_cast<std::size_t>(s.info->width);
            for (std::size_t x = 0; x < width; ++x) {
                const Rgb8 c = s.colours.empty() ? Rgb8{s.samples[3 * x], s.samples[3 * x + 1], s.samples[3 * x + 2]}
                                                 : s.colours[s.samples[x]];
                s.rgba[4 * x] = c.r;
                s.rgba[4 * x + 1] = c.g;
                s.rgba[4 * x + 2] = c.b;
                s.rgba[4 * x + 3] = x < s.alpha.size() ? s.alpha[x] : 255;
            }
            return writeImageRow(*s.out, s.rgba.data());
        }
        if (s.out->header.layout == PixelLayout::Grey)
            for (auto& v : s.samples) v = v < s.layout.palette.size() ? s.layout.palette[v].r : 0;
        return writeImageRow(*s.out, s.samples.data());
    };
}

// The page's end: a page of no rows gets its header here.
bool finishPageStream(PageStream& s) {
    if (!s.begun) {
        PageLayout empty;
        empty.info = *s.info;
        if (!beginImage(*s.out, headerFor(empty))) return false;
    }
    return endImage(*s.out);
}

// Writes one page into an output already open; the rows go out as the
// module delivers them. Answers a note on what could not be kept ("" for
// none).
std::string streamPage(const std::string& in, const PageInfo& info, ImageOutput& out, Progress& progress,
                       const Recolour& recolour = {}) {
    if (info.height == 0) {
        PageStream empty;
        preparePageStream(empty, info, out, progress);
        if (!finishPageStream(empty)) fail(out.error);
        return "";
    }
    requireKnownDepth(in, info);
    PageStream stream;
    preparePageStream(stream, info, out, progress, recolour);
    std::int32_t rowsDone = 0;
    const std::int32_t result = loadPage(in, info.page, info, stream.receiver, rowsDone);
    if (result != MODULE_SUCCESS) failLoad(result, in, info.page, info.pageCount, rowsDone, out);
    if (!finishPageStream(stream)) fail(out.error);
    return stream.note;
}

}  // namespace

void printNote(const std::string& in, const std::string& note) {
    if (!note.empty()) std::fprintf(stderr, "ilbmtool convert: %s\n", terminalSafe(in + ": " + note).c_str());
}

void convertPagesInOrder(const std::string& in, PageOutputs& outputs, Progress& progress) {
    std::vector<PageInfo> pages;
    // A page that cannot be described ends the list; the pages before it
    // are still converted.
    const std::string listFailure = describeAllPages(in, pages);
    const auto pageCount = static_cast<std::int32_t>(pages.size());
    progress.total = pageCount;
    // The call starts at the first page wanted and ends after the last; an
    // animation's frames before the first are decoded all the same.
    std::vector<bool> wanted(pages.size());
    std::uint32_t first = 0, last = 0;
    for (std::size_t i = 0; i < pages.size(); ++i) {
        wanted[i] = !outputs.wanted || outputs.wanted(pages[i], pageCount);
        if (!wanted[i]) continue;
        if (first == 0) first = pages[i].page;
        last = pages[i].page;
    }
    if (first == 0) {
        if (!listFailure.empty()) fail(listFailure);
        return;
    }
    const auto isWanted = [&](const PageInfo& info) { return info.page >= 1 && wanted[info.page - 1]; };
    RowReceiver passOver;
    passOver.begin = [](const PageLayout&) { return true; };
    passOver.row = [](const std::uint8_t*, std::int32_t) { return true; };
    PageStream current;
    bool outputOpen = false, pastLast = false;
    std::string stopped;  // why the tool stopped the call, when it did
    PagesReceiver receiver;
    receiver.startPage = [&](const PageInfo& info) -> RowReceiver* {
        if (info.page > last) {
            pastLast = true;
            return nullptr;
        }
        if (!isWanted(info)) return &passOver;
        progressItem(progress, static_cast<std::int32_t>(info.page), "page " + std::to_string(info.page));
        try {
            if (info.height > 0) requireKnownDepth(in, info);
            ImageOutput* out = outputs.open(info, pageCount);
            outputOpen = true;
            preparePageStream(current, info, *out, progress);
        } catch (const Failure& e) {
            stopped = e.what();
            return nullptr;
        }
        return &current.receiver;
    };
    receiver.endPage = [&](const PageInfo& info) {
        if (!isWanted(info)) return true;
        if (!finishPageStream(current)) {
            stopped = current.out->error;
            return false;
        }
        try {
            outputOpen = false;
            outputs.finish(info, current.note);
        } catch (const Failure& e) {
            stopped = e.what();
            return false;
        }
        return true;
    };
    std::uint32_t failedPage = 1;
    std::int32_t rowsDone = 0;
    const std::int32_t result = loadPagesInOrder(in, pages, first, receiver, failedPage, rowsDone);
    if (result != MODULE_SUCCESS && !(result == STOPPED_BY_TOOL && pastLast)) {
        if (outputOpen) outputs.abandon();
        if (result == STOPPED_BY_TOOL) fail(!stopped.empty() ? stopped : current.out->error);
        ErrorSubject subject{Road::Load, in, failedPage};
        subject.pageCount = pageCount;
        subject.rowsDone = rowsDone;
        subject.framesBeforeDecoded = true;
        fail(describeResult(result, subject));
    }
    if (!listFailure.empty()) fail(listFailure);
}

// Every page, in one call of the module, each to its own file or all to
// one stream. The pages before one that fails are kept; the failure is
// then told in words.
void convertAllPages(const std::string& in, const std::string& pattern, ImageFormat format, Progress& progress) {
    const bool toStream = pattern == "-";
    ImageOutput stream;
    if (toStream) {
        if (format == ImageFormat::Png) usageError("--all-pages to standard output needs --format pam or ppm");
        if (!openImageOutput(stream, "-", format)) fail(stream.error);
    }
    std::optional<WholeImageFile> file;
    PageOutputs outputs;
    outputs.open = [&](const PageInfo& info, std::int32_t pageCount) {
        if (toStream) return &stream;
        file.emplace(numberedName(pattern, static_cast<std::int32_t>(info.page), pageCount), format);
        return &file->output();
    };
    outputs.finish = [&](const PageInfo& info, const std::string& note) {
        if (file) file->finish();
        file.reset();
        printNote(in + " page " + std::to_string(info.page), note);
    };
    outputs.abandon = [&] { file.reset(); };  // the page it was making goes
    try {
        convertPagesInOrder(in, outputs, progress);
    } catch (const Failure&) {
        // The pages before are whole: the stream keeps them.
        if (toStream) closeImageOutput(stream);
        throw;
    }
    if (toStream && !closeImageOutput(stream)) fail(stream.error);
}

std::string pageFileName(const std::string& stem, const std::string& extension, std::int32_t page,
                         std::int32_t pageCount) {
    std::string digits = std::to_string(page);
    const std::size_t width = std::to_string(pageCount).size();
    if (digits.size() < width) digits.insert(0, width - digits.size(), '0');
    return stem + "-" + digits + extension;
}

namespace {

std::string writeFrameFile(const std::string& in, const PageInfo& info, const std::string& outPath, ImageFormat format,
                           Progress& progress, const Recolour& recolour, const std::string& shown = "") {
    ImageOutput out;
    out.shown = shown;
    if (!openImageOutput(out, outPath, format)) fail(out.error);
    std::string note;
    try {
        note = streamPage(in, info, out, progress, recolour);
    } catch (const Failure&) {
        abandonImageOutput(out);
        throw;
    }
    if (!closeImageOutput(out)) fail(out.error);
    return note;
}

// The same for a file of the tool's own: it takes its name only when whole.
std::string writeWholeFrameFile(const std::string& in, const PageInfo& info, const std::string& outPath,
                                ImageFormat format, Progress& progress, const Recolour& recolour) {
    WholeImageFile file(outPath, format);
    const std::string note = streamPage(in, info, file.output(), progress, recolour);
    file.finish();
    return note;
}

}  // namespace

// --cycle: `frames` pictures of the page's colour cycling, `fps` a second,
// named as the pages of --all-pages; the first is the still.
void convertCycle(const std::string& in, std::uint32_t page, const std::string& pattern, ImageFormat format,
                  std::uint32_t frames, std::uint32_t fps, Progress& progress) {
    PageInfo info;
    PageExtras extras;
    const std::int32_t asked = queryPageExtras(in, page, info, extras);
    if (asked != MODULE_SUCCESS) info = describePage(in, page);  // fails in the module's words
    if (info.bitsPerPixel > 8)
        fail(in + ": colour cycling turns the colour map of a colour-mapped page; page " + std::to_string(info.page) +
             " has " + std::to_string(info.bitsPerPixel) + "-bit pixels");
    const std::vector<CycleRange> ranges = cycleRanges(extras);
    if (!anyRangeMoves(ranges))
        printNote(in, ranges.empty() ? "the page has no colour cycling: every frame is the still"
                                     : "no colour cycling range of the page is active: every frame is the still");
    progress.total = static_cast<std::int32_t>(frames);
    ImageOutput stream;
    if (pattern == "-") {
        if (format == ImageFormat::Png) usageError("--cycle to standard output needs --format pam or ppm");
        if (!openImageOutput(stream, "-", format)) fail(stream.error);
    }
    const auto count = static_cast<std::int32_t>(frames);
    std::string note;
    for (std::int32_t frame = 1; frame <= count; ++frame) {
        const double seconds = static_cast<double>(frame - 1) / fps;
        const Recolour recolour = [&ranges, seconds](const std::vector<Rgb8>& colours, const PageExtras&) {
            return cycledColours(colours, ranges, seconds);
        };
        progressItem(progress, frame, "frame " + std::to_string(frame));
        note = pattern == "-" ? streamPage(in, info, stream, progress, recolour)
                              : writeWholeFrameFile(in, info, numberedName(pattern, frame, count), format, progress,
                                                    recolour);
    }
    if (pattern == "-" && !closeImageOutput(stream)) fail(stream.error);
    printNote(in, note);
}

std::string writePageFile(const std::string& in, const PageInfo& info, const std::string& outPath, ImageFormat format,
                          Progress& progress, const std::string& shown) {
    return writeFrameFile(in, info, outPath, format, progress, {}, shown);
}

std::string convertPageToImage(const std::string& in, std::uint32_t page, const std::string& outPath,
                               ImageFormat format, Progress& progress) {
    return writeWholeFrameFile(in, describePage(in, page), outPath, format, progress, {});
}

}  // namespace ilbmtool
