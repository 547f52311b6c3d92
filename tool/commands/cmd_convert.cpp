// convert: ILBM pages to PNG/PAM/PPM, and PNG/PAM/PPM (or an ILBM page) to
// ILBM, through fltLoad and fltSave.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>

#include "core/result_codes.h"
#include "tool/convert/anim_output.h"
#include "tool/convert/to_ilbm.h"
#include "tool/convert/to_image.h"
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

ImageFormat requireImageFormat(const std::string& out, const std::optional<std::string>& format) {
    if (out == "-") {
        if (!format) return ImageFormat::Png;
        const std::string f = lowerCase(*format);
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

}  // namespace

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

