// ilbm_bench_ham greedy|beam ham6|ham8 IN.ppm OUT.ppm: encodes a binary PPM
// (maxval 255) as HAM with the chosen search and writes what a reader
// shows of it; prints the encoder's seconds.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "tool/colours/ham_encode.h"

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: ilbm_bench_ham greedy|beam ham6|ham8 IN.ppm OUT.ppm\n");
        return 2;
    }
    std::ifstream in(argv[3], std::ios::binary);
    std::string magic;
    int width = 0, height = 0, maxval = 0;
    in >> magic >> width >> height >> maxval;
    in.get();
    if (magic != "P6" || maxval != 255 || width <= 0 || height <= 0) {
        std::fprintf(stderr, "%s: not a binary PPM of maxval 255\n", argv[3]);
        return 1;
    }
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3);
    in.read(reinterpret_cast<char*>(rgb.data()), static_cast<std::streamsize>(rgb.size()));
    const auto search = std::strcmp(argv[1], "greedy") == 0 ? ilbmtool::HamSearch::Greedy : ilbmtool::HamSearch::Beam;
    const int planes = std::strcmp(argv[2], "ham8") == 0 ? 8 : 6;
    const auto start = std::chrono::steady_clock::now();
    const ilbmtool::HamImage ham = ilbmtool::encodeHam(rgb.data(), width, height, planes, search);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const std::vector<std::uint8_t> shown = ilbmtool::decodeHam(ham, width, height);
    std::ofstream out(argv[4], std::ios::binary);
    out << "P6\n" << width << " " << height << "\n255\n";
    out.write(reinterpret_cast<const char*>(shown.data()), static_cast<std::streamsize>(shown.size()));
    std::printf("%.3f\n", seconds);
    return out ? 0 : 1;
}
