// Writes the benchmark images into the folder given as the argument.
#include <cstdio>
#include <fstream>
#include <string>

#include "bench/bench_images.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s folder\n", argv[0]);
        return 2;
    }
    for (auto kind : {ilbmbench::BigImage::Rgb24, ilbmbench::BigImage::Ham8, ilbmbench::BigImage::Indexed8}) {
        const std::string path = std::string(argv[1]) + "/" + ilbmbench::fileNameOf(kind);
        const ilbmtest::Bytes& bytes = ilbmbench::bigImageFile(kind);
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        if (!out) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            return 1;
        }
        std::printf("%s\n", path.c_str());
    }
    return 0;
}
