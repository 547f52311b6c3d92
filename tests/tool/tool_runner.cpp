#include "tests/tool/tool_runner.h"

#include "tests/support/test_host.h"

#include <spng.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace tooltest {

namespace {

std::string quoted(const std::string& arg) {
    std::string out = "'";
    for (const char c : arg) {
        if (c == '\'') {
            out += "'\\''";
        } else {
            out += c;
        }
    }
    return out + "'";
}

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

ToolRun runLine(std::string command) {
    const std::string out = ilbmtest::tempPath("stdout");
    const std::string err = ilbmtest::tempPath("stderr");
    command = "{ " + command + "; } >" + quoted(out) + " 2>" + quoted(err);
    const int raw = std::system(command.c_str());
    ToolRun run;
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    run.out = slurp(out);
    run.err = slurp(err);
    std::filesystem::remove(out);
    std::filesystem::remove(err);
    return run;
}

ToolRun runCommand(const std::vector<std::string>& args, const std::string& stdinPath, int seconds = 0) {
    std::string command = seconds > 0 ? "timeout -s KILL " + std::to_string(seconds) + " " : "";
    command += quoted(ILBMTOOL_PATH);
    for (const std::string& a : args) command += " " + quoted(a);
    command += " <" + (stdinPath.empty() ? std::string("/dev/null") : quoted(stdinPath));
    return runLine(command);
}

}  // namespace

ToolRun runToolWithin(const std::vector<std::string>& args, int seconds, const std::string& stdinPath) {
    return runCommand(args, stdinPath, seconds);
}

ToolRun runShell(const std::string& commandLine) {
    std::string line = commandLine;
    const std::string token = "ILBMTOOL";
    for (auto at = line.find(token); at != std::string::npos; at = line.find(token, at))
        line.replace(at, token.size(), quoted(ILBMTOOL_PATH));
    return runLine(line);
}

int spawnTool(const std::vector<std::string>& args, const std::string& errPath) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        std::string tool = ILBMTOOL_PATH;
        std::vector<std::string> copies = args;
        std::vector<char*> argv{tool.data()};
        for (std::string& a : copies) argv.push_back(a.data());
        argv.push_back(nullptr);
        const int null = ::open("/dev/null", O_RDWR);
        const int err = errPath.empty() ? null : ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(null, 0);
        ::dup2(null, 1);
        ::dup2(err, 2);
        ::execv(tool.c_str(), argv.data());
        ::_exit(127);
    }
    return pid;
}

int waitTool(int pid) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    return status;
}

bool ToolRun::oneErrorLine() const {
    return !err.empty() && err.back() == '\n' && std::count(err.begin(), err.end(), '\n') == 1;
}

ToolRun runTool(const std::vector<std::string>& args) { return runCommand(args, ""); }

std::string freshFolder(const std::string& name) {
    const std::string path = ilbmtest::tempPath(name);
    std::filesystem::create_directories(path);
    return path;
}

void put(const std::string& path, const Bytes& bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    ilbmtest::writeBytes(path, bytes);
}
ToolRun runToolWithInput(const std::vector<std::string>& args, const std::string& stdinPath) {
    return runCommand(args, stdinPath);
}

Png decodePngBytes(const Bytes& bytes) {
    Png png;
    spng_ctx* ctx = spng_ctx_new(0);
    const auto done = [&](int ret) {
        if (ret != 0 && png.error.empty()) png.error = spng_strerror(ret);
        return ret == 0;
    };
    spng_ihdr ihdr{};
    if (done(spng_set_png_buffer(ctx, bytes.data(), bytes.size())) && done(spng_get_ihdr(ctx, &ihdr))) {
        png.width = ihdr.width;
        png.height = ihdr.height;
        png.colourType = ihdr.color_type;
        png.bitDepth = ihdr.bit_depth;
        std::size_t size = 0;
        if (ihdr.color_type == SPNG_COLOR_TYPE_INDEXED) {
            spng_plte plte{};
            if (done(spng_get_plte(ctx, &plte)))
                for (std::uint32_t i = 0; i < plte.n_entries; ++i)
                    png.palette.push_back({plte.entries[i].red, plte.entries[i].green, plte.entries[i].blue});
            Bytes packed;
            if (done(spng_decoded_image_size(ctx, SPNG_FMT_PNG, &size))) {
                packed.resize(size);
                if (done(spng_decode_image(ctx, packed.data(), size, SPNG_FMT_PNG, 0))) {
                    const std::size_t rowBytes = size / ihdr.height;
                    for (std::uint32_t y = 0; y < ihdr.height; ++y)
                        for (std::uint32_t x = 0; x < ihdr.width; ++x) {
                            const std::size_t bit = static_cast<std::size_t>(x) * ihdr.bit_depth;
                            const unsigned v = (packed[y * rowBytes + bit / 8] >> (8 - ihdr.bit_depth - bit % 8)) &
                                               ((1u << ihdr.bit_depth) - 1);
                            png.indices.push_back(static_cast<std::uint8_t>(v));
                        }
                }
            }
            // Decoding again into RGB: a context decodes once.
            spng_ctx_free(ctx);
            ctx = spng_ctx_new(0);
            done(spng_set_png_buffer(ctx, bytes.data(), bytes.size()));
        }
        Bytes rgb;
        if (png.error.empty() && done(spng_decoded_image_size(ctx, SPNG_FMT_RGB8, &size))) {
            rgb.resize(size);
            if (done(spng_decode_image(ctx, rgb.data(), size, SPNG_FMT_RGB8, 0)))
                for (std::size_t i = 0; i + 2 < rgb.size(); i += 3) png.pixels.push_back({rgb[i], rgb[i + 1], rgb[i + 2]});
        }
    }
    spng_ctx_free(ctx);
    png.ok = png.error.empty() && png.pixels.size() == static_cast<std::size_t>(png.width) * png.height;
    return png;
}

Png readPng(const std::string& path) {
    const std::string data = slurp(path);
    if (data.empty()) {
        Png png;
        png.error = "no file " + path;
        return png;
    }
    return decodePngBytes(Bytes(data.begin(), data.end()));
}

void writePng(const std::string& path, std::uint32_t width, std::uint32_t height, PngKind kind,
              const std::vector<Rgb>& pixels, const std::vector<Rgb>& palette,
              const std::vector<std::uint8_t>& indices, int indexBitDepth, const std::vector<std::uint8_t>& alpha) {
    spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
    spng_set_option(ctx, SPNG_ENCODE_TO_BUFFER, 1);
    spng_ihdr ihdr{};
    ihdr.width = width;
    ihdr.height = height;
    ihdr.bit_depth = 8;
    Bytes image;
    if (kind == PngKind::Rgb && !alpha.empty()) {
        ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
        for (std::size_t i = 0; i < pixels.size(); ++i)
            image.insert(image.end(), {pixels[i].r, pixels[i].g, pixels[i].b, alpha[i]});
    } else if (kind == PngKind::Rgb) {
        ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR;
        for (const Rgb& p : pixels) image.insert(image.end(), {p.r, p.g, p.b});
    } else if (kind == PngKind::Grey) {
        ihdr.color_type = SPNG_COLOR_TYPE_GRAYSCALE;
        for (const Rgb& p : pixels) image.push_back(p.r);
    } else {
        ihdr.color_type = SPNG_COLOR_TYPE_INDEXED;
        ihdr.bit_depth = static_cast<std::uint8_t>(indexBitDepth);
        spng_plte plte{};
        plte.n_entries = static_cast<std::uint32_t>(palette.size());
        for (std::size_t i = 0; i < palette.size(); ++i) plte.entries[i] = {palette[i].r, palette[i].g, palette[i].b, 0};
        spng_set_ihdr(ctx, &ihdr);
        spng_set_plte(ctx, &plte);
        if (!alpha.empty()) {
            spng_trns trns{};
            trns.n_type3_entries = static_cast<std::uint32_t>(alpha.size());
            for (std::size_t i = 0; i < alpha.size(); ++i) trns.type3_alpha[i] = alpha[i];
            spng_set_trns(ctx, &trns);
        }
        const std::size_t rowBytes = (static_cast<std::size_t>(width) * indexBitDepth + 7) / 8;
        image.assign(rowBytes * height, 0);
        for (std::uint32_t y = 0; y < height; ++y)
            for (std::uint32_t x = 0; x < width; ++x) {
                const std::size_t bit = static_cast<std::size_t>(x) * indexBitDepth;
                image[y * rowBytes + bit / 8] |=
                    static_cast<std::uint8_t>(indices[y * width + x] << (8 - indexBitDepth - bit % 8));
            }
    }
    if (kind != PngKind::Indexed) spng_set_ihdr(ctx, &ihdr);
    const int ret = spng_encode_image(ctx, image.data(), image.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
    std::size_t size = 0;
    int error = 0;
    void* data = ret == 0 ? spng_get_png_buffer(ctx, &size, &error) : nullptr;
    spng_ctx_free(ctx);
    if (data == nullptr) throw std::runtime_error(std::string("cannot encode a test PNG: ") + spng_strerror(ret));
    ilbmtest::writeBytes(path, Bytes(static_cast<std::uint8_t*>(data), static_cast<std::uint8_t*>(data) + size));
    std::free(data);
}

std::vector<Rgb> manyColours(std::uint32_t width, std::uint32_t height) {
    std::vector<Rgb> pixels;
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x)
            pixels.push_back({static_cast<std::uint8_t>(x * 16 + y), static_cast<std::uint8_t>(y * 16 + x / 3),
                              static_cast<std::uint8_t>((x * 7 + y * 13) & 0xFF)});
    return pixels;
}

std::string corpusDir() { return ILBM_CORPUS_DIR; }

std::vector<std::string> corpusFiles() {
    std::vector<std::string> files;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(corpusDir(), ec)) {
        const std::string ext = entry.path().extension().string();
        if (ext == ".iff" || ext == ".lbm") files.push_back(entry.path().string());
    }
    std::sort(files.begin(), files.end());
    return files;
}

std::size_t mismatches(const std::vector<Rgb>& a, const std::vector<Rgb>& b) {
    if (a.size() != b.size()) return std::max(a.size(), b.size());
    std::size_t n = 0;
    for (std::size_t i = 0; i < a.size(); ++i) n += a[i].r != b[i].r || a[i].g != b[i].g || a[i].b != b[i].b;
    return n;
}

}  // namespace tooltest
