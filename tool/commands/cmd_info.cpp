// info: what fltInfo reports for every page of the files, as a table or JSON.
#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "tool/base/arguments.h"
#include "tool/base/progress.h"
#include "tool/colours/colour_cycles.h"
#include "tool/commands/commands.h"
#include "tool/module/container_words.h"
#include "tool/base/failure.h"
#include "tool/module/ilbm_host.h"
#include "tool/base/input_stream.h"
#include "tool/module/module_errors.h"
#include "tool/module/page_extras.h"
#include "tool/base/terminal_text.h"

namespace ilbmtool {

const char* const INFO_USAGE =
    "usage: ilbmtool info [--json] FILE...\n"
    "\n"
    "Describes every page of each FILE as the module reports it: format (ILBM for\n"
    "a single image, or its own form's name: PBM, ACBM, DEEP, RGB8, RGBN; CAT or\n"
    "LIST for a multi-page file, ANIM for an animation, whose frames are its\n"
    "pages), size, bits per pixel, colour order of the decoded pixels (RGB,\n"
    "BGR or GRAY), compression name (an animation frame's delta method), pixel\n"
    "aspect x:y as the header gives it, page n of N. --json also gives each page's\n"
    "texts (ANNO, AUTH, NAME, (c) ), DPI and colour cycling ranges (CRNG, CCRT,\n"
    "DRNG: registers, rate, direction, active or not).\n"
    "A FOLDER stands for the files in it.\n"
    "\n"
    "  --json     one JSON array: per file its pages, or its error\n"
    "  --help     this text\n";

namespace {

// The module describes every single image as ILBM and an animation or a
// LIST as a multi-page file; the group header names the form itself (DEEP,
// RGB8, PBM...).
std::string formatName(std::int32_t formatId, const std::string& group) {
    if (formatId == FMT_ILBM_CAT) return group == "ANIM" || group == "LIST" ? group : "CAT";
    if (formatId != FMT_ILBM) return "?";
    return group.empty() || group == "CAT" || group == "LIST" ? "ILBM" : group;
}

const char* colourOrderName(std::int32_t order) {
    switch (order) {
        case COLOR_ORDER_RGB: return "RGB";
        case COLOR_ORDER_BGR: return "BGR";
        case COLOR_ORDER_GRAY: return "GRAY";
    }
    return "?";
}

std::string trimmed(const std::string& text) {
    const auto end = text.find_last_not_of(' ');
    return end == std::string::npos ? std::string() : text.substr(0, end + 1);
}

std::string jsonString(const std::string& text) {
    std::string out = "\"";
    for (const unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", c);
            out += escape;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

struct FileReport {
    std::string file;
    std::vector<PageInfo> pages;
    std::vector<PageExtras> extras;  // one for each page; empty where the module told none
    std::string error;  // empty when every page was described
    std::string group;  // the group header's name (groupName)
};

FileReport describeFile(const std::string& path) {
    FileReport report{path, {}, {}, {}, {}};
    try {
        requireRegularFile(path);
        // Every page in one call: an animation's from one walk of its frames.
        const std::int32_t result = queryAllPages(path, report.pages, &report.extras);
        if (result == KERNEL_OPEN_FAILED) fail(path + ": cannot open the file: " + openFailureReason(path, false));
        // Only a file the module described is opened here: never a pipe.
        if (!report.pages.empty()) report.group = groupName(path);
        if (result != MODULE_SUCCESS)
            fail(describeResult(result, ErrorSubject{Road::Describe, path,
                                                     static_cast<std::int64_t>(report.pages.size() + 1)}));
    } catch (const Failure& e) {
        report.error = e.what();
    }
    return report;
}

std::string chunkName(std::uint32_t id) {
    std::string name;
    for (int shift = 24; shift >= 0; shift -= 8) name += static_cast<char>(id >> shift & 0xFFu);
    return name;
}

std::string jsonNumber(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", value);
    return text;
}

std::string jsonRange(const CycleRange& r) {
    std::string out = "{\"chunk\": \"" + r.chunk + "\", \"active\": " + (r.active ? "true" : "false");
    out += ", \"direction\": \"" + std::string(r.reverse ? "reverse" : "forward") + "\"";
    if (r.chunk == "DRNG") {
        out += ", \"cells\": [" + std::to_string(r.low) + ", " + std::to_string(r.high) + "], \"registers\": [";
        std::string colours;
        bool firstRegister = true;
        for (const CycleRange::Cell& c : r.cells) {
            if (c.reg >= 0) {
                out += std::string(firstRegister ? "" : ", ") + "{\"cell\": " + std::to_string(c.cell) +
                       ", \"register\": " + std::to_string(c.reg) + "}";
                firstRegister = false;
                continue;
            }
            char colour[64];
            std::snprintf(colour, sizeof colour, "{\"cell\": %u, \"colour\": \"#%02x%02x%02x\"}", c.cell, c.colour.r,
                          c.colour.g, c.colour.b);
            colours += (colours.empty() ? "" : ", ") + std::string(colour);
        }
        out += "], \"colours\": [" + colours + "]";
    } else {
        out += ", \"registers\": [" + std::to_string(r.low) + ", " + std::to_string(r.high) + "]";
    }
    if (r.chunk == "CCRT") {
        out += ", \"seconds\": " + std::to_string(r.seconds) + ", \"microseconds\": " + std::to_string(r.microseconds);
    } else {
        out += ", \"rate\": " + std::to_string(r.rate);
    }
    return out + ", \"stepsPerSecond\": " + jsonNumber(r.stepsPerSecond) + "}";
}

// What the page holds beyond FileInfo: the pixel aspect, the texts by
// chunk (several of one id joined by line feeds), the resolution and the
// colour cycling. Starts with ", ".
std::string jsonExtras(const PageExtras& extras) {
    const std::string aspect = pixelAspect(extras.details);
    std::string out = ", \"pixelAspect\": " + (aspect.empty() ? std::string("null") : jsonString(aspect));
    std::vector<std::pair<std::string, std::string>> texts;
    std::string dpi = "null";
    for (const StoredChunk& c : extras.chunks) {
        const std::string name = chunkName(c.id);
        if (name == "ANNO" || name == "AUTH" || name == "NAME" || name == "(c) ") {
            auto same = std::find_if(texts.begin(), texts.end(), [&](const auto& t) { return t.first == name; });
            if (same == texts.end()) {
                texts.emplace_back(name, chunkText(c));
            } else {
                same->second += "\n" + chunkText(c);
            }
        } else if (name == "DPI " && c.data.size() >= 4) {
            dpi = "[" + std::to_string(c.data[0] << 8 | c.data[1]) + ", " + std::to_string(c.data[2] << 8 | c.data[3]) + "]";
        }
    }
    out += ", \"texts\": {";
    for (std::size_t i = 0; i < texts.size(); ++i)
        out += (i > 0 ? ", " : "") + jsonString(texts[i].first) + ": " + jsonString(texts[i].second);
    out += "}, \"dpi\": " + dpi + ", \"colourCycling\": [";
    const std::vector<CycleRange> ranges = cycleRanges(extras);
    for (std::size_t i = 0; i < ranges.size(); ++i) out += (i > 0 ? ", " : "") + jsonRange(ranges[i]);
    return out + "]";
}

void printJson(const std::vector<FileReport>& reports) {
    std::printf("[\n");
    for (std::size_t f = 0; f < reports.size(); ++f) {
        const FileReport& r = reports[f];
        std::printf("  {\"file\": %s, ", jsonString(r.file).c_str());
        if (!r.error.empty()) {
            std::printf("\"error\": %s}", jsonString(r.error).c_str());
        } else {
            std::printf("\"pages\": [\n");
            for (std::size_t p = 0; p < r.pages.size(); ++p) {
                const PageInfo& i = r.pages[p];
                std::printf("    {\"page\": %u, \"pageCount\": %d, \"format\": \"%s\", \"formatId\": %d, "
                            "\"width\": %d, \"height\": %d, \"bitsPerPixel\": %d, \"colorOrder\": \"%s\", "
                            "\"compression\": %s, \"imageSize\": %u%s}%s\n",
                            i.page, i.pageCount, formatName(i.formatId, r.group).c_str(), i.formatId, i.width, i.height,
                            i.bitsPerPixel, colourOrderName(i.colorOrder), jsonString(i.compression).c_str(),
                            i.imageSize, jsonExtras(r.extras[p]).c_str(), p + 1 < r.pages.size() ? "," : "");
            }
            std::printf("  ]}");
        }
        std::printf("%s\n", f + 1 < reports.size() ? "," : "");
    }
    std::printf("]\n");
}

void printTable(const std::vector<FileReport>& reports) {
    std::vector<std::vector<std::string>> rows = {
        {"FILE", "PAGE", "FORMAT", "SIZE", "BPP", "ORDER", "COMPRESSION", "ASPECT"}};
    for (const FileReport& r : reports)
        for (std::size_t p = 0; p < r.pages.size(); ++p) {
            const PageInfo& i = r.pages[p];
            const std::string aspect = pixelAspect(r.extras[p].details);
            rows.push_back({terminalSafe(r.file), std::to_string(i.page) + " of " + std::to_string(i.pageCount),
                            formatName(i.formatId, r.group), std::to_string(i.width) + " x " + std::to_string(i.height),
                            std::to_string(i.bitsPerPixel), colourOrderName(i.colorOrder),
                            trimmed(i.compression), aspect.empty() ? "-" : aspect});
        }
    if (rows.size() == 1) return;
    std::vector<std::size_t> widths(rows[0].size(), 0);
    for (const auto& row : rows)
        for (std::size_t c = 0; c < row.size(); ++c) widths[c] = std::max(widths[c], row[c].size());
    for (const auto& row : rows) {
        std::string line;
        for (std::size_t c = 0; c < row.size(); ++c) {
            line += row[c];
            if (c + 1 < row.size()) line += std::string(widths[c] - row[c].size() + 2, ' ');
        }
        std::printf("%s\n", line.c_str());
    }
}

}  // namespace

std::vector<std::string> expandFolders(const std::vector<std::string>& names) {
    std::vector<std::string> files;
    for (const std::string& name : names) {
        std::error_code ec;
        if (!std::filesystem::is_directory(name, ec)) {
            files.push_back(name);
            continue;
        }
        std::vector<std::string> inside;
        for (const auto& entry : std::filesystem::directory_iterator(name, ec))
            if (entry.is_regular_file()) inside.push_back(entry.path().string());
        std::sort(inside.begin(), inside.end());
        files.insert(files.end(), inside.begin(), inside.end());
    }
    return files;
}

int printInfo(const std::vector<std::string>& files, bool json) {
    std::vector<FileReport> reports;
    Progress progress = startProgress(static_cast<std::int32_t>(files.size()));
    for (std::size_t i = 0; i < files.size(); ++i) {
        progressItem(progress, static_cast<std::int32_t>(i + 1), files[i]);
        reports.push_back(describeFile(files[i]));
    }
    endProgress(progress);
    int status = EXIT_OK;
    if (json) {
        printJson(reports);
    } else {
        printTable(reports);
    }
    std::fflush(stdout);
    for (const FileReport& r : reports) {
        if (r.error.empty()) continue;
        std::fprintf(stderr, "ilbmtool info: %s\n", terminalSafe(r.error).c_str());
        status = EXIT_FAILED;
    }
    return status;
}

int runInfo(int argc, char** argv) {
    const Arguments args = parseArguments("info", argc, argv, {{"json", false}});
    if (args.help) {
        std::fputs(INFO_USAGE, stdout);
        return EXIT_OK;
    }
    if (args.positional.empty()) usageError("name at least one FILE");
    const std::vector<std::string> files = expandFolders(args.positional);
    if (files.empty()) fail("no files to describe in " + args.positional.front());
    return printInfo(files, args.has("json"));
}

}  // namespace ilbmtool
