// Runs the built ilbmtool binary like a person at a shell would, and reads
// and writes the PNG files it deals in with the same PNG library.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/ilbm_builder.h"
#include "tests/support/peer_checks.h"

namespace tooltest {

using ilbmtest::Bytes;
using ilbmtest::Rgb;

struct ToolRun {
    int status = -1;  // exit status
    std::string out, err;
    // Exactly one line on standard error.
    bool oneErrorLine() const;
};

ToolRun runTool(const std::vector<std::string>& args);

// A folder of the tests' temporary space, made when missing.
std::string freshFolder(const std::string& name);
// `bytes` as the file `path`, its folders made when missing.
void put(const std::string& path, const Bytes& bytes);
// The same with standard input taken from a file.
ToolRun runToolWithInput(const std::vector<std::string>& args, const std::string& stdinPath);

// The same, killed (status 137) when it runs longer than `seconds`: for
// inputs that must not make the tool wait.
ToolRun runToolWithin(const std::vector<std::string>& args, int seconds, const std::string& stdinPath = "");
// A shell command line, with ILBMTOOL standing for the tool's path.
ToolRun runShell(const std::string& commandLine);

// ilbmtool started in the background, standard error into `errPath` (or
// thrown away); waitTool gives the raw wait status.
int spawnTool(const std::vector<std::string>& args, const std::string& errPath = "");
int waitTool(int pid);

struct Png {
    bool ok = false;
    std::string error;
    std::uint32_t width = 0, height = 0;
    int colourType = -1, bitDepth = 0;
    std::vector<Rgb> palette;           // indexed PNGs
    std::vector<std::uint8_t> indices;  // indexed PNGs, one per pixel
    std::vector<Rgb> pixels;            // every PNG, as RGB
};
Png readPng(const std::string& path);
Png decodePngBytes(const Bytes& bytes);

// Writes a PNG: true-colour (pixels), grey (levels in r), or indexed. With
// `alpha`, a true-colour PNG has an alpha channel (one byte a pixel) and an
// indexed one a tRNS chunk (one byte a palette entry).
enum class PngKind { Rgb, Grey, Indexed };
void writePng(const std::string& path, std::uint32_t width, std::uint32_t height, PngKind kind,
              const std::vector<Rgb>& pixels, const std::vector<Rgb>& palette = {},
              const std::vector<std::uint8_t>& indices = {}, int indexBitDepth = 8,
              const std::vector<std::uint8_t>& alpha = {});

// Pixels of an image whose colours are all different from their neighbours':
// more than 256 colours for any size above 16 x 16.
std::vector<Rgb> manyColours(std::uint32_t width, std::uint32_t height);

// Pixels that differ (every pixel when the sizes differ).
std::size_t mismatches(const std::vector<Rgb>& a, const std::vector<Rgb>& b);

using ilbmtest::peerComplaints;

std::string corpusDir();
std::vector<std::string> corpusFiles();

}  // namespace tooltest
