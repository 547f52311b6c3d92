// demo: the whole round trip on images the tool draws itself.
#include <cstdio>
#include <filesystem>

#include "tool/convert/to_image.h"
#include "tool/convert/to_ilbm.h"
#include "tool/base/arguments.h"
#include "tool/commands/commands.h"
#include "tool/base/failure.h"
#include "tool/images/image_input.h"
#include "tool/commands/samples.h"

namespace ilbmtool {

const char* const DEMO_USAGE =
    "usage: ilbmtool demo [FOLDER] [--ham FILE|FOLDER]\n"
    "\n"
    "Draws sample images of its own (a colour-mapped image, a grey image, a\n"
    "true-colour image and the three pages of a multi-page file) as PNG into\n"
    "FOLDER/samples, saves them as ILBM through the module into FOLDER/ilbm,\n"
    "describes the ILBM files, loads them back to PNG into FOLDER/png and checks\n"
    "that every pixel came back. FOLDER defaults to ilbm-demo.\n"
    "\n"
    "The demo's samples are exact, so it makes no HAM sample (convert --mode ham6\n"
    "or ham8 makes HAM from any picture); --ham names a HAM file, or a folder to\n"
    "take the first HAM file from, to show one being read.\n"
    "\n"
    "  --ham F    a HAM file or a folder holding one\n"
    "  --help     this text\n";

namespace {

namespace fs = std::filesystem;

std::string findHam(const std::string& where) {
    for (const std::string& file : expandFolders({where})) {
        PageInfo info;
        if (queryPage(file, 1, info) == MODULE_SUCCESS && info.compression.find("HAM") != std::string::npos)
            return file;
    }
    return "";
}

// Pixels of the PNG the module's load produced, against the sample drawn.
bool samePixels(const Picture& drawn, const std::string& png) {
    InputStream input(png);
    const Picture back = decodePng(input);
    if (back.width != drawn.width || back.height != drawn.height) return false;
    const std::size_t n = static_cast<std::size_t>(drawn.width) * static_cast<std::size_t>(drawn.height);
    for (std::size_t i = 0; i < n; ++i)
        if (!(pixelColour(back, i) == pixelColour(drawn, i))) return false;
    return true;
}

struct Saved {
    std::string ilbm;
    std::vector<std::pair<std::uint32_t, const Sample*>> pages;  // page of the ILBM file, sample it holds
};

}  // namespace

int runDemo(int argc, char** argv) {
    const Arguments args = parseArguments("demo", argc, argv, {{"ham", true}});
    if (args.help) {
        std::fputs(DEMO_USAGE, stdout);
        return EXIT_OK;
    }
    if (args.positional.size() > 1) usageError("name at most one FOLDER");
    const fs::path folder = args.positional.empty() ? fs::path("ilbm-demo") : fs::path(args.positional[0]);
    std::error_code ec;
    for (const char* sub : {"samples", "ilbm", "png"}) {
        fs::create_directories(folder / sub, ec);
        if (ec) fail("cannot make the folder " + (folder / sub).string() + ": " + ec.message());
    }
    const auto at = [&](const char* sub, const std::string& name) { return (folder / sub / name).string(); };

    const std::vector<Sample> singles = singleSamples();
    const std::vector<Sample> pages = pageSamples();
    std::printf("ilbmtool demo: working in %s/\n\n1. Samples drawn by ilbmtool, as PNG:\n", folder.string().c_str());
    for (const auto* list : {&singles, &pages})
        for (const Sample& s : *list) {
            std::string error;
            if (!writePicture(s.picture, at("samples", s.name + ".png"), ImageFormat::Png, error)) fail(error);
            std::printf("   samples/%-18s %s, %d x %d\n", (s.name + ".png").c_str(), s.description.c_str(),
                        s.picture.width, s.picture.height);
        }

    std::printf("\n2. Saved as ILBM by the module (fltSave):\n");
    int failures = 0;
    std::vector<Saved> saved;
    Progress quiet;  // the demo's steps are short
    const auto save = [&](const Sample& s, const std::string& ilbm, SaveTarget target, const char* what) {
        SaveOptions options;
        options.target = target;
        options.target.path = ilbm;
        try {
            convertToIlbm(at("samples", s.name + ".png"), options, quiet);
            std::printf("   %-26s %s\n", fs::relative(ilbm, folder).string().c_str(), what);
            return true;
        } catch (const Failure& e) {
            std::printf("   %-26s not saved: %s\n", fs::relative(ilbm, folder).string().c_str(), e.what());
            ++failures;
            return false;
        }
    };
    for (const Sample& s : singles) {
        const std::string ilbm = at("ilbm", s.name + ".iff");
        if (save(s, ilbm, SaveTarget{}, "the smallest depth that keeps every colour"))
            saved.push_back({ilbm, {{1, &s}}});
    }
    // The pages go in out of order, to show placement: 1 and 3 appended,
    // then 2 inserted before page 2.
    const std::string multi = at("ilbm", "pages.iff");
    fs::remove(multi, ec);
    const bool pagesSaved = save(pages[0], multi, {"", true, 0, 0}, "page-1 appended (the file is created)") &&
                            save(pages[2], multi, {"", true, 0, 0}, "page-3 appended") &&
                            save(pages[1], multi, {"", true, PLACE_INSERT, 2}, "page-2 inserted before page 2");
    if (pagesSaved) saved.push_back({multi, {{1, &pages[0]}, {2, &pages[1]}, {3, &pages[2]}}});

    std::string ham;
    if (args.has("ham")) ham = findHam(*args.value("ham"));
    if (ham.empty()) {
        std::printf("   HAM: none shown. HAM is not exact, so the demo makes no HAM sample (convert\n"
                    "   --mode ham6 makes one); give a HAM file with --ham to see one read.\n");
    } else {
        std::printf("   HAM: %s is read as it is\n", ham.c_str());
    }

    std::printf("\n3. What the module reports (ilbmtool info):\n");
    std::vector<std::string> described;
    for (const Saved& s : saved) described.push_back(s.ilbm);
    if (!ham.empty()) described.push_back(ham);
    if (!described.empty() && printInfo(described, false) != EXIT_OK) ++failures;

    std::printf("\n4. Loaded back by the module (fltLoad) into PNG:\n");
    for (const Saved& s : saved) {
        const std::string stem = fs::path(s.ilbm).stem().string();
        for (const auto& [page, sample] : s.pages) {
            const std::string name = s.pages.size() > 1 ? stem + "-" + std::to_string(page) + ".png" : stem + ".png";
            const std::string png = at("png", name);
            try {
                convertPageToImage(s.ilbm, page, png, ImageFormat::Png, quiet);
                const bool same = samePixels(sample->picture, png);
                if (!same) ++failures;
                std::printf("   png/%-22s %s samples/%s.png\n", name.c_str(),
                            same ? "every pixel as in" : "DIFFERS from", sample->name.c_str());
            } catch (const Failure& e) {
                std::printf("   png/%-22s not loaded: %s\n", name.c_str(), e.what());
                ++failures;
            }
        }
    }
    if (!ham.empty()) {
        const std::string png = at("png", fs::path(ham).stem().string() + ".png");
        try {
            convertPageToImage(ham, 1, png, ImageFormat::Png, quiet);
            std::printf("   png/%-22s HAM decoded to RGB\n", fs::path(png).filename().string().c_str());
        } catch (const Failure& e) {
            std::printf("   png/%-22s not loaded: %s\n", fs::path(png).filename().string().c_str(), e.what());
            ++failures;
        }
    }

    std::printf("\nThe round trip is in %s/: samples/ (drawn by ilbmtool), ilbm/ (saved by the\n"
                "module), png/ (loaded back by the module).\n",
                folder.string().c_str());
    if (failures > 0) fail(std::to_string(failures) + " step(s) of the demo failed (see above)");
    return EXIT_OK;
}

}  // namespace ilbmtool
