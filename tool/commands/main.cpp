// ilbmtool: inspect, convert and edit IFF ILBM images through the module's
// four entry points and the stand-in imaging kernel.
#include <cstdio>
#include <cstring>
#include <string>

#include "tool/commands/commands.h"
#include "tool/base/failure.h"
#include "tool/base/terminal_text.h"

// The project's version, set by the build.
#ifndef ILBM_VERSION
#define ILBM_VERSION "unknown"
#endif

namespace ilbmtool {

namespace {

const char* const MAIN_USAGE =
    "usage: ilbmtool COMMAND [OPTIONS] ARGUMENTS\n"
    "\n"
    "Inspects, converts and edits IFF ILBM images (single images and multi-page\n"
    "CAT files) through the ilbm-filter module.\n"
    "\n"
    "commands:\n"
    "  info FILE...          what the module reports for every page (--json for JSON)\n"
    "  pages FILE            lists the pages of a file\n"
    "  convert IN OUT        ILBM to PNG, PAM or PPM; PNG, PAM or PPM to ILBM\n"
    "                        (--page, --all-pages, --depth, --append, --replace, --insert)\n"
    "  convert -o DIR IN...  many files at once, into DIR (--to, --jobs, --recursive)\n"
    "  delete FILE N         removes page N from a multi-page file\n"
    "  demo [FOLDER]         makes sample images and takes them through ILBM and back\n"
    "\n"
    "'ilbmtool COMMAND --help' explains a command, 'ilbmtool --version' gives the\n"
    "version. Exit status: 0 on success, 1 when a file or request cannot be\n"
    "handled, 2 for a wrong command line.\n";

struct Command {
    const char* name;
    int (*run)(int, char**);
    const char* const* usage;
};

const Command COMMANDS[] = {
    {"info", runInfo, &INFO_USAGE},       {"pages", runPages, &PAGES_USAGE},
    {"convert", runConvert, &CONVERT_USAGE}, {"delete", runDelete, &DELETE_USAGE},
    {"demo", runDemo, &DEMO_USAGE},
};

}  // namespace

}  // namespace ilbmtool

int main(int argc, char** argv) {
    using namespace ilbmtool;
    if (argc < 2) {
        std::fputs(MAIN_USAGE, stderr);
        return EXIT_USAGE;
    }
    const std::string name = argv[1];
    if (name == "--version") {
        std::fputs("ilbmtool " ILBM_VERSION "\n", stdout);
        return EXIT_OK;
    }
    if (name == "--help" || name == "-h" || name == "help") {
        if (name == "help" && argc > 2) {
            for (const Command& c : COMMANDS)
                if (std::strcmp(argv[2], c.name) == 0) {
                    std::fputs(*c.usage, stdout);
                    return EXIT_OK;
                }
        }
        std::fputs(MAIN_USAGE, stdout);
        return EXIT_OK;
    }
    for (const Command& c : COMMANDS) {
        if (name != c.name) continue;
        try {
            return c.run(argc - 2, argv + 2);
        } catch (const UsageError& e) {
            std::fprintf(stderr, "ilbmtool %s: %s (see 'ilbmtool %s --help')\n", c.name, terminalSafe(e.what()).c_str(),
                         c.name);
            return EXIT_USAGE;
        } catch (const Failure& e) {
            std::fflush(stdout);
            std::fprintf(stderr, "ilbmtool %s: %s\n", c.name, terminalSafe(e.what()).c_str());
            return EXIT_FAILED;
        } catch (const std::bad_alloc&) {
            std::fprintf(stderr, "ilbmtool %s: not enough memory\n", c.name);
            return EXIT_FAILED;
        }
    }
    std::fprintf(stderr, "ilbmtool: unknown command '%s' (see 'ilbmtool --help')\n", terminalSafe(name).c_str());
    return EXIT_USAGE;
}
