// convert: ILBM pages to PNG/PAM/PPM, and PNG/PAM/PPM (or an ILBM page) to
// ILBM, through fltLoad and fltSave.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>

#include "core/result_codes.h"
#include "tool/commands/anim_output.h"
#include "tool/base/arguments.h"
#include "tool/colours/colour_reduce.h"
#include "tool/commands/commands.h"
#include "tool/files/edit_copy.h"
#include "tool/base/failure.h"
#include "tool/images/image_input.h"
#include "tool/base/input_stream.h"
#include "tool/module/module_errors.h"
#include "tool/images/netpbm_rows.h"
#include "tool/module/page_extras.h"
#include "tool/colours/colour_cycles.h"
#include "tool/module/size_limit.h"
#include "tool/module/source_details.h"
#include "tool/base/terminal_text.h"
#include "tool/module/transparency.h"

namespace ilbmtool {

const char* const CONVERT_USAGE =
    "usage: ilbmtool convert IN OUT [OPTIONS]\n"
    "       ilbmtool convert -o DIR [--to png|pam|ppm|iff] [OPTIONS] INPUT...\n"
    "\n"
    "ILBM to image: IN is an ILBM or multi-page (CAT) file; OUT ends in .png, .pam\n"
    "or .ppm, or is - for standard output. Colour-mapped pages become palette PNGs,\n"
    "grey pages grey PNGs, 24-bit and HAM pages RGB, 32-plane pages RGB with alpha,\n"
    "48-plane pages 16-bit RGB, 64-plane pages 16-bit RGB with alpha; PPM is always\n"
    "RGB.\n"
    "  --page N         the page to convert (default 1)\n"
    "  --all-pages      every page, each to its own file: a %d in OUT (e.g.\n"
    "                   page-%02d.png) takes the page number, otherwise NAME-N.EXT;\n"
    "                   with OUT - the pages follow each other (PAM and PPM only)\n"
    "  --format F       png, pam or ppm: the format of standard output (default png)\n"
    "  --cycle N        N frames of the page's colour cycling (CRNG, CCRT, DRNG),\n"
    "                   named as the pages of --all-pages; the first is the still,\n"
    "                   and each active range turns at its own rate\n"
    "  --fps F          the frames a second of --cycle (default 30)\n"
    "Masked pages keep their transparency: a palette PNG with tRNS for a\n"
    "transparent colour, RGBA for a mask plane or an RGB page; PAM with alpha;\n"
    "PPM without. Pixels that are not square give PNG pHYs, ANNO, AUTH, NAME and\n"
    "(c) give PNG tEXt (Comment, Author, Title, Copyright).\n"
    "\n"
    "Image to ILBM: IN is a PNG, PPM, PGM or PAM file (- for standard input), or an\n"
    "ILBM page (--page N) to save again; OUT is the ILBM file (.iff, .ilbm, .lbm).\n"
    "A palette PNG keeps its palette; an image of at most 2^D colours is saved with\n"
    "exactly those colours; one with more, at 8 bits or fewer, is quantised; 16-bit\n"
    "samples keep their high 8 bits.\n"
    "  --depth D        bits per pixel to save: 1 to 8, or 24 (default: the smallest\n"
    "                   depth that keeps every colour; 24 above 256 colours)\n"
    "  --mode M         ham6 or ham8 (hold-and-modify: 16 or 64 base colours, the\n"
    "                   others made by changing one component of the pixel to the\n"
    "                   left), or ehb (Extra-Half-Brite: 32 colours and their halves)\n"
    "  --mask plane     keep the alpha as a mask plane (masking 1). Without it,\n"
    "                   alpha 0 on exactly the pixels of one colour (a palette PNG's\n"
    "                   tRNS, or RGBA/PAM) makes that the transparent colour\n"
    "                   (masking 2); other alpha is saved opaque, with a note\n"
    "  --append         add the image as the last page of the multi-page file OUT,\n"
    "                   which is created when it does not exist\n"
    "  --replace P      the same, then let the new page replace page P\n"
    "  --insert P       the same, then move the new page before page P\n"
    "  --help           this text\n"
    "\n"
    "An ILBM OUT is written as a copy beside it (.OUT.ilbmtool-XXXXXX) that then\n"
    "replaces OUT whole: a failure, a full disk or an interruption leaves OUT as\n"
    "it was or as it should become, never damaged. After a kill -9 or a power cut\n"
    "the copy may stay behind; OUT is whole either way, and the copy may be\n"
    "deleted. Only regular files are read; a FIFO may be an image OUT when a\n"
    "program reads from it.\n"
    "\n"
    "Animation: convert IN... OUT.anim writes one FORM ANIM of the images given, or\n"
    "of every page of multi-page files and animations among them, in order: frame 1\n"
    "a whole ILBM, then byte vertical deltas (method 5) two frames back. The frames\n"
    "share one colour map (more than 256 colours are quantised together); frames of\n"
    "another size or depth are refused. --mode and --depth apply to every frame.\n"
    "  --fps N          frames a second, 1 to 60 (default 10)\n"
    "\n"
    "Many files at once: each INPUT file becomes DIR/NAME.EXT, EXT the format of\n"
    "--to (default png; iff saves PNG, PAM and PPM images as ILBM, as above). A\n"
    "folder stands for its ILBM files (with --to iff its images): files that start\n"
    "as one or are named so (.iff, .ilbm, .lbm; .png, .ppm, .pgm, .pam, .pnm).\n"
    "  -o, --output DIR  the folder of the outputs (made when missing)\n"
    "  --to F            png, pam, ppm or iff: the format of the outputs\n"
    "  -r, --recursive   also the folders below, whose files keep their places\n"
    "                    below DIR; symbolic links to folders are not followed\n"
    "  -j, --jobs N      files converted at once (default: the number of cores)\n"
    "  -f, --force       replace outputs that exist (otherwise they are skipped)\n"
    "  -q, --quiet       no progress line, notes or summary (failures still)\n"
    "  --all-pages       every page, as NAME-N.EXT (default: page 1)\n"
    "  --depth D         with --to iff, as above\n"
    "Each failure is one line naming the file and why; the other files are\n"
    "converted all the same, and the exit status is 1. Two inputs that would make\n"
    "the same output (x.iff and x.lbm, or the same name from two folders) make\n"
    "none. An output appears only whole: it is written without a name, or under a\n"
    "temporary one, and named when complete.\n";

namespace {

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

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

// A page whose pixels the tool cannot split into channels is refused
// before anything is written, never put out as some other picture.
void requireKnownDepth(const std::string& in, const PageInfo& info) {
    if (toolReadsDepth(info.bitsPerPixel)) return;
    fail(in + ": the image has " + std::to_string(info.bitsPerPixel) +
         " bitplanes without a colour map; ilbmtool knows what 1 to 8, 24, 32 (RGB and alpha), 48 (16-bit "
         "RGB) and 64 (16-bit RGB and alpha) hold, not these");
}

void failLoad(std::int32_t result, const std::string& in, std::uint32_t page, std::int32_t rowsDone,
              const ImageOutput& out) {
    if (result == STOPPED_BY_TOOL) fail(out.error);
    ErrorSubject subject{Road::Load, in, page};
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
    if (result != MODULE_SUCCESS) failLoad(result, in, info.page, rowsDone, out);
    if (!finishPageStream(stream)) fail(out.error);
    return stream.note;
}

void printNote(const std::string& in, const std::string& note) {
    if (!note.empty()) std::fprintf(stderr, "ilbmtool convert: %s\n", terminalSafe(in + ": " + note).c_str());
}

ImageFormat requireImageFormat(const std::string& out, const std::optional<std::string>& format) {
    if (out == "-") {
        if (!format) return ImageFormat::Png;
        const std::string f = lower(*format);
        if (f == "png") return ImageFormat::Png;
        if (f == "pam") return ImageFormat::Pam;
        if (f == "ppm") return ImageFormat::Ppm;
        usageError("--format must be png, pam or ppm, not '" + *format + "'");
    }
    if (format) usageError("--format is only for OUT -; the extension of " + out + " tells the format");
    const auto byName = imageFormatFromName(out);
    if (!byName) usageError("cannot tell the output format from '" + out + "': end it in .png, .pam or .ppm");
    return *byName;
}

// Every page, in one call of the module (an animation's frames decoded
// once, in order), each to its own file or all to one stream. The pages
// before one that fails are kept; the failure is then told in words.
void convertAllPages(const std::string& in, const std::string& pattern, ImageFormat format, Progress& progress) {
    requireRegularFile(in);
    std::vector<PageInfo> pages;
    const std::int32_t listed = queryAllPages(in, pages);
    if (listed == KERNEL_OPEN_FAILED) fail(in + ": cannot open the file: " + openFailureReason(in, false));
    // A page that cannot be described ends the list; the pages before it
    // are still converted.
    const std::string listFailure =
        listed == MODULE_SUCCESS ? std::string()
                                 : describeResult(listed, ErrorSubject{Road::Describe, in,
                                                                       static_cast<std::int64_t>(pages.size() + 1)});
    if (pages.empty()) fail(listFailure);
    const auto pageCount = static_cast<std::int32_t>(pages.size());
    progress.total = pageCount;
    const bool toStream = pattern == "-";
    ImageOutput stream;
    if (toStream) {
        if (format == ImageFormat::Png) usageError("--all-pages to standard output needs --format pam or ppm");
        if (!openImageOutput(stream, "-", format)) fail(stream.error);
    }
    ImageOutput file;
    bool fileOpen = false;
    PageStream current;
    std::string stopped;  // why the tool stopped the call, when it did
    PagesReceiver receiver;
    receiver.startPage = [&](const PageInfo& info) -> RowReceiver* {
        progressItem(progress, static_cast<std::int32_t>(info.page), "page " + std::to_string(info.page));
        if (info.height > 0 && !toolReadsDepth(info.bitsPerPixel)) {
            try {
                requireKnownDepth(in, info);
            } catch (const Failure& e) {
                stopped = e.what();
            }
            return nullptr;
        }
        ImageOutput* out = &stream;
        if (!toStream) {
            if (!openImageOutput(file, numberedName(pattern, static_cast<std::int32_t>(info.page), pageCount), format)) {
                stopped = file.error;
                return nullptr;
            }
            fileOpen = true;
            out = &file;
        }
        preparePageStream(current, info, *out, progress);
        return &current.receiver;
    };
    receiver.endPage = [&](const PageInfo& info) {
        if (!finishPageStream(current) || (!toStream && !closeImageOutput(file))) {
            stopped = current.out->error;
            return false;
        }
        fileOpen = false;
        printNote(in + " page " + std::to_string(info.page), current.note);
        return true;
    };
    std::uint32_t failedPage = 1;
    std::int32_t rowsDone = 0;
    const std::int32_t result = loadPagesInOrder(in, pages, 1, receiver, failedPage, rowsDone);
    if (result != MODULE_SUCCESS) {
        if (fileOpen) abandonImageOutput(file);
        // The pages before are whole: the stream keeps them.
        if (toStream) closeImageOutput(stream);
        if (result == STOPPED_BY_TOOL) fail(!stopped.empty() ? stopped : current.out->error);
        ErrorSubject subject{Road::Load, in, failedPage};
        subject.rowsDone = rowsDone;
        subject.framesBeforeDecoded = true;
        fail(describeResult(result, subject));
    }
    if (toStream && !closeImageOutput(stream)) fail(stream.error);
    if (!listFailure.empty()) fail(listFailure);
}

// The existing pages of a save target, or -1 when it does not exist.
std::int32_t existingPages(const std::string& path) {
    requireRegularFile(path);  // the module's open of a FIFO would wait
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) return -1;
    PageInfo info;
    if (queryPage(path, 1, info) != MODULE_SUCCESS || info.formatId != FMT_ILBM_CAT) return -2;
    return info.pageCount;
}

// A placement the module would bend (a page past the end) is refused here,
// before anything is written.
void checkPlacement(const SaveTarget& target) {
    if (target.placement == 0) return;
    const std::int32_t pages = existingPages(target.path);
    if (pages == -2) return;  // not a multi-page file: the module says so
    const bool replacing = target.placement == PLACE_REPLACE;
    const std::int64_t last = pages < 0 ? 0 : pages;
    const std::int64_t allowed = replacing ? last : last + 1;
    if (target.placementPage <= allowed) return;
    std::string text = target.path + ": page " + std::to_string(target.placementPage) + " does not exist: ";
    if (pages < 0) {
        text += "the file does not exist yet";
        if (!replacing) text += " (--insert 1 or --append create it)";
    } else {
        text += "the file has " + pagesPhrase(pages);
        if (!replacing) text += " (--insert " + std::to_string(pages + 1) + " appends)";
    }
    fail(text);
}

// An ILBM page comes with what its file says beyond its pixels (`extras`).
Picture readInputPicture(const std::string& in, std::uint32_t page, bool pageGiven, PageExtras& extras,
                         bool& fromIlbm) {
    InputStream input(in);
    const InputKind kind = sniffImage(input.peek(SNIFF_BYTES));
    fromIlbm = kind == InputKind::Other;
    if (kind == InputKind::Other) {
        if (in == "-") fail("standard input: not a PNG, PPM, PGM or PAM image");
        return loadIlbmPicture(in, page, &extras);
    }
    if (pageGiven) usageError("--page is for ILBM input; " + in + " holds one image");
    return kind == InputKind::Png ? decodePng(input) : decodeNetpbm(input);
}

}  // namespace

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
                              : writeFrameFile(in, info, numberedName(pattern, frame, count), format, progress,
                                               recolour);
    }
    if (pattern == "-" && !closeImageOutput(stream)) fail(stream.error);
    printNote(in, note);
}

}  // namespace

std::string writePageFile(const std::string& in, const PageInfo& info, const std::string& outPath, ImageFormat format,
                          Progress& progress, const std::string& shown) {
    return writeFrameFile(in, info, outPath, format, progress, {}, shown);
}

bool hasIlbmExtension(const std::string& path) {
    const std::string ext = lower(std::filesystem::path(path).extension().string());
    return ext == ".iff" || ext == ".ilbm" || ext == ".lbm";
}

Picture loadIlbmPicture(const std::string& path, std::uint32_t page, PageExtras* extras) {
    const PageInfo info = describePage(path, page);
    requireKnownDepth(path, info);
    // The pixels are held whole: refused before they are reserved.
    checkImageSize(path, static_cast<std::uint32_t>(info.width), static_cast<std::uint32_t>(info.height));
    Picture picture;
    picture.width = info.width;
    picture.height = info.height;
    picture.kind = info.bitsPerPixel > 8 ? PictureKind::Rgb : PictureKind::Indexed;
    const std::size_t rowBytes = static_cast<std::size_t>(info.width) * (info.bitsPerPixel > 8 ? 3 : 1);
    picture.pixels.resize(rowBytes * static_cast<std::size_t>(info.height));
    PageLayout layout;
    RowReceiver receiver;
    receiver.begin = [&](const PageLayout& l) {
        layout = l;
        picture.palette = l.palette;
        if (picture.kind == PictureKind::Indexed) picture.palette.resize(std::size_t{1} << info.bitsPerPixel);
        return true;
    };
    receiver.row = [&](const std::uint8_t* hostRow, std::int32_t y) {
        unpackHostRow(layout, hostRow, &picture.pixels[static_cast<std::size_t>(y) * rowBytes]);
        return true;
    };
    if (extras != nullptr) {
        receiver.extras = extras;
        receiver.alpha = [&](const std::uint8_t* alpha, std::int32_t y) {
            const auto width = static_cast<std::size_t>(info.width);
            picture.alpha.resize(width * static_cast<std::size_t>(info.height), 255);
            std::copy(alpha, alpha + width, &picture.alpha[static_cast<std::size_t>(y) * width]);
            return true;
        };
    }
    std::int32_t rowsDone = 0;
    const std::int32_t result = loadPage(path, info.page, info, receiver, rowsDone);
    if (result != MODULE_SUCCESS) {
        ErrorSubject subject{Road::Load, path, info.page};
        subject.rowsDone = rowsDone;
        fail(describeResult(result, subject));
    }
    return picture;
}

std::string convertPageToImage(const std::string& in, std::uint32_t page, const std::string& outPath,
                               ImageFormat format, Progress& progress) {
    return writePageFile(in, describePage(in, page), outPath, format, progress);
}

IlbmSavePlan planIlbmSave(const std::string& in, const SaveOptions& options) {
    const SaveTarget& target = options.target;
    if (target.path == "-") usageError("ILBM output needs a file name: the module writes files by name");
    IlbmSavePlan plan;
    // An 8-bit RGB netpbm file is read as a stream of rows, never whole:
    // a 24-bit save reads them as the module asks for them, a save of few
    // colours counts them from the stream. Anything else, and an image to
    // be quantised, is read whole first.
    // A display mode and a mask need the picture whole.
    const bool plain = options.mode == DisplayMode::Plain && !options.maskPlane;
    if (plain && options.page == 1 && in != "-") plan.streamed = openNetpbmRows(in);
    if (plan.streamed) checkPlacement(target);
    if (plan.streamed && !planStreamedSave(*plan.streamed, options.depth, plan.image, plan.note)) plan.streamed.reset();
    if (!plan.streamed) {
        PageExtras extras;
        bool fromIlbm = false;
        Picture picture = readInputPicture(in, options.page, options.page != 1, extras, fromIlbm);
        checkPlacement(target);
        std::vector<std::uint8_t> alpha = std::move(picture.alpha);
        // A page of an ILBM file keeps what its file says where it can: its
        // mask plane as one, its transparent colour through its alpha.
        const SourceDetails source = fromIlbm ? sourceDetailsOf(extras) : SourceDetails{};
        const bool maskPlane = options.maskPlane || (source.masking == 1 && !alpha.empty());
        const bool indexed = picture.kind == PictureKind::Indexed;
        const std::vector<Rgb8> palette = picture.palette;
        if (options.mode != DisplayMode::Plain) {
            plan.image = planModeSave(picture, options.mode, plan.note.quantised);
            plan.note.mode = options.mode;
        } else {
            plan.image = planSave(std::move(picture), options.depth, plan.note);
        }
        plan.note.alpha = keepAlpha(alpha, maskPlane, plan.image);
        const bool sameIndices = indexed && options.mode == DisplayMode::Plain && plan.image.depth <= 8 &&
                                 plan.image.paletteIndexOf.empty() && plan.image.palette.size() >= palette.size() &&
                                 std::equal(palette.begin(), palette.end(), plan.image.palette.begin());
        const std::string lost = carryDetails(source, sameIndices, plan.image);
        if (!lost.empty()) plan.note.alpha = plan.note.alpha.empty() ? "the page's " + lost : plan.note.alpha + "; the page's " + lost;
    }
    return plan;
}

void saveIlbm(const IlbmSavePlan& plan, const SaveTarget& target, const std::string& workName,
              const std::string& whenFailed, Progress& progress) {
    SaveTarget work = target;
    work.path = workName;
    const SaveImage& image = plan.image;
    const std::int32_t result = saveImage(image, work, [&](std::int32_t row) {
        progressRows(progress, row + 1, image.height);
    });
    if (result == MODULE_SUCCESS) return;
    ErrorSubject subject{target.intoPages ? Road::SaveIntoPages : Road::Save, target.path, target.placementPage};
    subject.width = image.width;
    subject.height = image.height;
    subject.depth = image.depth;
    // The tool made the file it hands over and found it writable: the
    // module's "cannot create or write" can only be a write that failed, or
    // a file that would pass 2 GiB.
    const std::string why = plan.streamed && !plan.streamed->error.empty() ? plan.streamed->error
                            : result == ilbm::FLT_ERR_FILE_CREATE
                                ? saveWriteFailure(target.path, workName, image, target)
                                : describeResult(result, subject);
    fail(why + whenFailed);
}

std::string saveNote(const IlbmSavePlan& plan) {
    std::string note = plan.note.alpha;
    const auto also = [&](const std::string& more) { return note.empty() ? more : more + "; " + note; };
    if (plan.note.mode == DisplayMode::ExtraHalfBrite && plan.note.quantised)
        return also("the image is no Extra-Half-Brite picture: quantised to 32 colours and their halves");
    if (plan.note.mode != DisplayMode::Plain || !plan.note.quantised) return note;
    const std::string colours = std::to_string(plan.image.palette.size());
    return also("the image has more than " + colours + " colours: quantised to " + colours + " (" +
                std::to_string(plan.image.depth) + " bits per pixel)");
}

std::string convertToIlbm(const std::string& in, const SaveOptions& options, Progress& progress) {
    const IlbmSavePlan plan = planIlbmSave(in, options);
    // The module works on a copy; the file itself changes only by the
    // rename at the end.
    const SaveTarget& target = options.target;
    // Before copying it: the module cannot address such a file.
    if (target.intoPages && tooLargeForOffsets(target.path))
        fail(describeResult(FILE_TOO_LARGE, ErrorSubject{Road::SaveIntoPages, target.path}));
    EditCopy edit(target.path, target.intoPages ? StartWith::CopyOfFile : StartWith::Nothing);
    saveIlbm(plan, target, edit.workName(),
             edit.targetExisted() ? "; the old file was kept as it was" : "; no file was made", progress);
    edit.commit();
    return saveNote(plan);
}

namespace {

// convert IN... OUT.anim
int runAnimConvert(const Arguments& args) {
    for (const char* other : {"page", "all-pages", "format", "mask", "cycle"})
        if (args.has(other)) usageError(std::string("--") + other + " is not for an animation OUT (.anim)");
    SaveOptions options;
    if (args.has("depth")) {
        options.depth = static_cast<std::int32_t>(parsePositive(*args.value("depth"), "--depth", 8));
        if (args.has("mode")) usageError("choose --mode or --depth: a mode has its own depth");
    }
    if (args.has("mode")) options.mode = parseDisplayMode(*args.value("mode"));
    const std::uint32_t fps = args.has("fps") ? parsePositive(*args.value("fps"), "--fps", 60) : 10;
    const std::vector<std::string> inputs(args.positional.begin(), args.positional.end() - 1);
    const std::string& out = args.positional.back();
    Progress progress = startProgress(1);
    progressItem(progress, 1, "saving " + out);
    const std::string note = convertToAnim(inputs, out, options, fps);
    endProgress(progress);
    if (!note.empty()) std::fprintf(stderr, "ilbmtool convert: %s: %s\n", out.c_str(), note.c_str());
    return EXIT_OK;
}

}  // namespace

int runConvert(int argc, char** argv) {
    const Arguments args = parseArguments("convert", argc, argv,
                                          {{"page", true}, {"all-pages", false}, {"format", true}, {"depth", true},
                                           {"append", false}, {"replace", true}, {"insert", true},
                                           {"mode", true}, {"mask", true},
                                           {"output", true, 'o'}, {"to", true}, {"jobs", true, 'j'},
                                           {"recursive", false, 'r'}, {"force", false, 'f'}, {"quiet", false, 'q'},
                                           {"cycle", true}, {"fps", true}});
    if (args.help) {
        std::fputs(CONVERT_USAGE, stdout);
        return EXIT_OK;
    }
    if (args.has("output")) return runBatch(args);
    for (const char* batchOnly : {"to", "jobs", "recursive", "force", "quiet"})
        if (args.has(batchOnly))
            usageError(std::string("--") + batchOnly + " is for many files at once: convert -o DIR INPUT...");
    // A page placed into an existing file keeps the placement's own words.
    const bool placing = args.has("append") || args.has("replace") || args.has("insert");
    if (args.positional.size() >= 2 && hasAnimExtension(args.positional.back()) && !placing)
        return runAnimConvert(args);
    if (args.positional.size() != 2) usageError("name the input IN and the output OUT");
    const std::string& in = args.positional[0];
    const std::string& out = args.positional[1];
    const int placements = args.has("append") + args.has("replace") + args.has("insert");
    if (placements > 1) usageError("choose one of --append, --replace and --insert");
    if (args.has("page") && args.has("all-pages")) usageError("choose --page or --all-pages, not both");
    if (args.has("cycle") && args.has("all-pages")) usageError("choose --cycle or --all-pages, not both");
    if (args.has("fps") && !args.has("cycle"))
        usageError("--fps is the frame rate of --cycle, or of an animation OUT (.anim)");
    const std::uint32_t page = args.has("page") ? parsePositive(*args.value("page"), "--page") : 1;

    const bool toIlbm =
        hasIlbmExtension(out) || placements > 0 || args.has("depth") || args.has("mode") || args.has("mask");
    if (toIlbm) {
        if (args.has("all-pages") || args.has("format") || args.has("cycle"))
            usageError("--all-pages, --cycle and --format are for ILBM to image; OUT " + out + " is ILBM");
        SaveOptions options;
        options.page = page;
        options.target.path = out;
        if (args.has("depth")) {
            const std::uint32_t depth = parsePositive(*args.value("depth"), "--depth", 24);
            if (depth > 8 && depth != 24) usageError("--depth must be 1 to 8 or 24, not " + std::to_string(depth));
            options.depth = static_cast<std::int32_t>(depth);
        }
        if (args.has("mode")) {
            if (args.has("depth")) usageError("choose --mode or --depth: a mode has its own depth");
            options.mode = parseDisplayMode(*args.value("mode"));
        }
        if (args.has("mask")) {
            if (*args.value("mask") != "plane") usageError("--mask takes 'plane', not '" + *args.value("mask") + "'");
            options.maskPlane = true;
        }
        options.target.intoPages = placements > 0;
        if (args.has("replace")) {
            options.target.placement = PLACE_REPLACE;
            options.target.placementPage = parsePositive(*args.value("replace"), "--replace");
        } else if (args.has("insert")) {
            options.target.placement = PLACE_INSERT;
            options.target.placementPage = parsePositive(*args.value("insert"), "--insert");
        }
        Progress progress = startProgress(1);
        progressItem(progress, 1, "saving " + out);
        const std::string note = convertToIlbm(in, options, progress);
        endProgress(progress);
        if (!note.empty())
            std::fprintf(stderr, "ilbmtool convert: %s\n", terminalSafe(out + ": " + note).c_str());
        return EXIT_OK;
    }

    const ImageFormat format = requireImageFormat(out, args.value("format"));
    if (in == "-") usageError("ILBM input needs a file name: the module reads files by name");
    {
        const std::vector<std::uint8_t> start = readFileStart(in, SNIFF_BYTES);
        if (sniffImage(start) != InputKind::Other)
            usageError(in + " is already a PNG or netpbm image; to save it as ILBM, give OUT an .iff name");
    }
    Progress progress = startProgress(1);
    if (args.has("cycle")) {
        const std::uint32_t frames = parsePositive(*args.value("cycle"), "--cycle", 100000);
        const std::uint32_t fps = args.has("fps") ? parsePositive(*args.value("fps"), "--fps", 1000) : 30;
        convertCycle(in, page, out, format, frames, fps, progress);
    } else if (args.has("all-pages")) {
        convertAllPages(in, out, format, progress);
    } else {
        progressItem(progress, 1, in);
        const std::string note = convertPageToImage(in, page, out, format, progress);
        endProgress(progress);
        printNote(in, note);
        return EXIT_OK;
    }
    endProgress(progress);
    return EXIT_OK;
}

}  // namespace ilbmtool
