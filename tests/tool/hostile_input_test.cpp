// Inputs a careful user may meet by accident or by malice: a FIFO or device
// named as a file, endless standard input, a file cut short while it is
// read, headers that claim huge images, palette indices with no colour, a
// read-only file system, an over-long name and a full disk. Each gets one
// clear line and bounded time and memory, and no file is harmed.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <regex>
#include <thread>

#include "tests/support/host_calls.h"
#include "tests/support/test_host.h"
#include "tests/tool/tool_runner.h"

using namespace tooltest;
namespace fs = std::filesystem;

namespace {

constexpr int kStuck = 137;  // what timeout -s KILL leaves

std::string fifo(const std::string& name) {
    const std::string path = ilbmtest::tempPath(name);
    if (::mkfifo(path.c_str(), 0600) != 0) throw std::runtime_error("cannot make a FIFO");
    return path;
}

std::string smallPng() {
    static const std::string path = [] {
        const std::string p = ilbmtest::tempPath("small.png");
        writePng(p, 4, 4, PngKind::Rgb, manyColours(4, 4));
        return p;
    }();
    return path;
}

std::string threePages() {
    std::vector<Bytes> members;
    for (std::uint32_t p = 0; p < 3; ++p) members.push_back(ilbmtest::image(8, 2, 1).file());
    return ilbmtest::writeTemp(ilbmtest::cat(members), "three.iff");
}

std::uint32_t crc32(const std::uint8_t* data, std::size_t size) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// A PNG signature and IHDR chunk claiming width x height, and nothing after.
Bytes pngHeaderOnly(std::uint32_t width, std::uint32_t height) {
    Bytes png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    ilbmtest::appendBe32(png, 13);
    Bytes chunk = {'I', 'H', 'D', 'R'};
    ilbmtest::appendBe32(chunk, width);
    ilbmtest::appendBe32(chunk, height);
    chunk.insert(chunk.end(), {8, 2, 0, 0, 0});
    ilbmtest::append(png, chunk);
    ilbmtest::appendBe32(png, crc32(chunk.data(), chunk.size()));
    return png;
}

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

std::vector<fs::path> leftCopies(const std::string& folder) {
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename().string().find(".ilbmtool-") != std::string::npos) found.push_back(entry.path());
    return found;
}

// A private mount namespace in which the test may mount a small tmpfs;
// false where the machine does not allow it.
bool canMountTmpfs() {
    static const bool can = runShell("unshare -rm sh -c 'd=$(mktemp -d) && mount -t tmpfs -o size=64k none \"$d\"'")
                                .status == 0;
    return can;
}

struct Refusal {
    const char* name;
    std::function<std::vector<std::string>()> args;
    const char* says;
};
void PrintTo(const Refusal& r, std::ostream* os) { *os << r.name; }
class ToolRefuses : public ::testing::TestWithParam<Refusal> {};

}  // namespace

// Each of these waited forever (a FIFO) or read without end (a device).
TEST_P(ToolRefuses, UpFrontWithoutWaiting) {
    const Refusal& r = GetParam();
    const ToolRun run = runToolWithin(r.args(), 20);
    EXPECT_EQ(run.status, 1) << (run.status == kStuck ? "the tool hung" : run.err);
    EXPECT_TRUE(run.oneErrorLine()) << run.err;
    EXPECT_TRUE(std::regex_search(run.err, std::regex(r.says))) << run.err;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ToolRefuses,
    ::testing::Values(
        Refusal{"InfoOfAFifo", [] { return std::vector<std::string>{"info", fifo("f.iff")}; }, "is a FIFO, not a regular file"},
        Refusal{"PagesOfAFifo", [] { return std::vector<std::string>{"pages", fifo("f.iff")}; }, "is a FIFO"},
        Refusal{"ConvertFromAFifo",
                [] { return std::vector<std::string>{"convert", fifo("f.iff"), ilbmtest::tempPath("x.png")}; }, "is a FIFO"},
        Refusal{"SaveFromAFifo",
                [] { return std::vector<std::string>{"convert", fifo("f.png"), ilbmtest::tempPath("x.iff")}; }, "is a FIFO"},
        Refusal{"AppendToAFifo", [] { return std::vector<std::string>{"convert", smallPng(), fifo("f.iff"), "--append"}; },
                "is a FIFO"},
        Refusal{"InsertIntoAFifo",
                [] { return std::vector<std::string>{"convert", smallPng(), fifo("f.iff"), "--insert", "1"}; },
                "is a FIFO"},
        Refusal{"SaveOverAFifo", [] { return std::vector<std::string>{"convert", smallPng(), fifo("f.iff")}; }, "is a FIFO"},
        Refusal{"DeleteFromAFifo", [] { return std::vector<std::string>{"delete", fifo("f.iff"), "1"}; }, "is a FIFO"},
        Refusal{"PngToAFifoNoOneReads",
                [] {
                    const std::string ilbm = ilbmtest::writeTemp(ilbmtest::image(8, 2, 1).file(), "one.iff");
                    return std::vector<std::string>{"convert", ilbm, fifo("f.png")};
                },
                "it is a FIFO that no program reads from"},
        Refusal{"InfoOfADevice", [] { return std::vector<std::string>{"info", "/dev/zero"}; }, "is a character device"},
        Refusal{"SaveFromADevice", [] { return std::vector<std::string>{"convert", "/dev/zero", ilbmtest::tempPath("x.iff")}; },
                "is a character device"},
        Refusal{"AppendToAFolder",
                [] {
                    const std::string folder = ilbmtest::tempPath("folder.iff");
                    fs::create_directory(folder);
                    return std::vector<std::string>{"convert", smallPng(), folder, "--append"};
                },
                "it is a folder"},
        Refusal{"OverLongName", [] { return std::vector<std::string>{"info", "/tmp/" + std::string(300, 'n') + ".iff"}; },
                "cannot open the file: the name is too long"},
        Refusal{"OverLongSaveName",
                [] { return std::vector<std::string>{"convert", smallPng(), "/tmp/" + std::string(300, 'n') + ".iff"}; },
                "cannot create or write the file: the name is too long"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ToolStandardInput, IsIdentifiedFromItsFirstBytesAndReadNoFurtherThanTheImage) {
    const ToolRun zeros = runToolWithin({"convert", "-", ilbmtest::tempPath("z.iff")}, 20, "/dev/zero");
    EXPECT_EQ(zeros.status, 1) << (zeros.status == kStuck ? "read /dev/zero without end" : zeros.err);
    EXPECT_NE(zeros.err.find("standard input: not a PNG, PPM, PGM or PAM image"), std::string::npos) << zeros.err;

    // A netpbm header and then endless bytes: the image is the first 4 x 4
    // pixels, and the rest is never read.
    const std::string out = ilbmtest::tempPath("endless.iff");
    const ToolRun endless = runShell("{ printf 'P6\\n4 4\\n255\\n'; exec cat /dev/zero; } | timeout -s KILL 20 ILBMTOOL convert - " + out);
    EXPECT_EQ(endless.status, 0) << (endless.status == kStuck ? "read on past the image" : endless.err);
    EXPECT_EQ(ilbmtest::infoFor(out, 1).info.width, 4);

    // A PNG signature followed by endless zeros is no PNG, and is said so.
    const ToolRun png = runShell("{ printf '\\211PNG\\r\\n\\032\\n'; exec cat /dev/zero; } | timeout -s KILL 20 ILBMTOOL convert - " +
                                 ilbmtest::tempPath("p.iff"));
    EXPECT_EQ(png.status, 1) << (png.status == kStuck ? "read on without end" : png.err);
    EXPECT_NE(png.err.find("standard input: not a readable PNG file"), std::string::npos) << png.err;
}

// `convert INPUT TARGET --append EXTRA...` at `moments` moments of its run,
// INPUT (holding `whole`) cut to `cutTo` bytes each time: every run must
// end by itself, and either append its page or fail with status 1 leaving
// the target as it was. The failed runs' messages.
struct CutRuns {
    int whole = 0;
    std::vector<std::string> messages;
};
int countSaying(const std::vector<std::string>& messages, const std::string& words) {
    return static_cast<int>(std::count_if(messages.begin(), messages.end(), [&](const std::string& m) {
        return m.find(words) != std::string::npos;
    }));
}

// Cuts `input` to `cutTo` bytes at `moments` moments spread over a clean
// run's length (times `stretch`) while the tool appends it to a multi-page
// file; every run must end with the whole page added, or with a message and
// the file as it was.
CutRuns cutRound(const std::string& input, const Bytes& whole, const std::vector<std::string>& extra, int moments,
                 off_t cutTo, double stretch) {
    const std::string target = threePages();
    const Bytes before = ilbmtest::readFile(target);
    const std::string err = ilbmtest::tempPath("err.txt");
    std::vector<std::string> clean = {"convert", input, ilbmtest::tempPath("clean.iff")};
    clean.insert(clean.end(), extra.begin(), extra.end());
    const auto start = std::chrono::steady_clock::now();
    waitTool(spawnTool(clean));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::vector<std::string> args = {"convert", input, target, "--append"};
    args.insert(args.end(), extra.begin(), extra.end());
    CutRuns runs;
    for (int i = 0; i < moments; ++i) {
        ilbmtest::writeBytes(input, whole);
        ilbmtest::writeBytes(target, before);
        const int pid = spawnTool(args, err);
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds * stretch * i / moments));
        ::truncate(input.c_str(), cutTo);
        const int status = waitTool(pid);
        EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status) << " at step " << i;
        if (!WIFEXITED(status)) return runs;
        const Bytes errBytes = ilbmtest::readFile(err);
        const std::string message(errBytes.begin(), errBytes.end());
        if (WEXITSTATUS(status) == 0) {
            ++runs.whole;
            EXPECT_EQ(ilbmtest::infoFor(target, 4).info.pageCount, 4);
        } else {
            EXPECT_EQ(WEXITSTATUS(status), 1);
            EXPECT_EQ(ilbmtest::readFile(target), before) << message;
            runs.messages.push_back(message);
        }
    }
    EXPECT_TRUE(leftCopies(fs::path(target).parent_path().string()).empty());
    return runs;
}

// Which moment falls inside the reading is a matter of timing, and a loaded
// machine can put every moment of a round before or after it: rounds over
// longer and longer spans follow until some cut fell while the tool read,
// whose message is `midway`.
CutRuns convertWhileCutting(const std::string& input, const Bytes& whole, const std::vector<std::string>& extra,
                            int moments, off_t cutTo, const std::string& midway) {
    CutRuns all;
    for (int round = 0; round < 6 && countSaying(all.messages, midway) == 0; ++round) {
        const CutRuns runs = cutRound(input, whole, extra, moments, cutTo, 1.0 + 0.5 * round);
        if (::testing::Test::HasFailure()) break;
        all.whole += runs.whole;
        all.messages.insert(all.messages.end(), runs.messages.begin(), runs.messages.end());
    }
    return all;
}

// Mapped, the input's pages vanished under the tool and it died of SIGBUS;
// read, the input ends early and the tool says so.
TEST(ToolInputCutShort, WhileTheToolReadsItGivesAMessageAndHarmsNoFile) {
    const std::string png = ilbmtest::tempPath("big.png");
    writePng(png, 1600, 1600, PngKind::Rgb, manyColours(1600, 1600));
    const CutRuns runs = convertWhileCutting(png, ilbmtest::readFile(png), {}, 12, 1000, "ends before its image does");
    for (const std::string& message : runs.messages) {
        EXPECT_TRUE(message.find("ends before its image does") != std::string::npos ||
                    message.find("not a readable PNG") != std::string::npos)
            << message;
    }
    const int cut = countSaying(runs.messages, "ends before its image does");
    std::printf("input cut short at %zu moments: %d runs read it whole first, %d were cut mid-read\n", runs.messages.size() + static_cast<std::size_t>(runs.whole), runs.whole, cut);
    EXPECT_GT(cut, 0) << "no cut fell while the tool was reading";
}

// A PPM of few colours (or many), as bytes.
Bytes ppmBytes(std::uint32_t width, std::uint32_t height, bool few) {
    const std::string header = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    Bytes whole(header.begin(), header.end());
    const std::vector<Rgb> pixels = manyColours(width, height);
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        const Rgb p = few ? Rgb{static_cast<std::uint8_t>(pixels[i].r & 0xF0), 40, static_cast<std::uint8_t>(pixels[i].b & 0xF0)}
                          : pixels[i];
        whole.insert(whole.end(), {p.r, p.g, p.b});
    }
    return whole;
}

// A save of a PPM reads the rows from the file as the module asks for them
// (at 8 bits, after counting the colours from them): a cut then ends the
// save, with a message and no file harmed.
TEST(ToolInputCutShort, WhileAStreamedSaveReadsItGivesAMessageAndHarmsNoFile) {
    for (const char* depth : {"24", "8"}) {
        SCOPED_TRACE(std::string(depth) + " bits");
        const std::uint32_t width = 1900, height = 1900;
        const Bytes whole = ppmBytes(width, height, std::string(depth) == "8");
        const std::string ppm = ilbmtest::tempPath("big.ppm");
        const CutRuns runs = convertWhileCutting(ppm, whole, {"--depth", depth}, 16, static_cast<off_t>(whole.size() / 2),
                                                 "cut short while it was read");
        EXPECT_EQ(countSaying(runs.messages, "cut short"), static_cast<int>(runs.messages.size()));
        const int midSave = countSaying(runs.messages, "cut short while it was read");
        std::printf("PPM cut short at %zu moments: %d saves read it whole, %d were cut mid-save\n", runs.messages.size() + static_cast<std::size_t>(runs.whole), runs.whole, midSave);
        EXPECT_GT(midSave, 0) << "no cut fell while the save was reading";
    }
}

// `convert PPM OUT --depth 8` while, at moments spread over its run, the
// file is changed by `change`: every run must end by itself, with status 0
// and an OUT among `allowed`, or with status 1 and a message that `says`
// (returned, one per failed run).
std::vector<std::string> saveWhileChanging(const std::string& ppm, const Bytes& whole,
                                           const std::function<void()>& change, const std::vector<Bytes>& allowed,
                                           const std::string& says) {
    const std::string out = ilbmtest::tempPath("changing.iff");
    ilbmtest::writeBytes(ppm, whole);
    const auto start = std::chrono::steady_clock::now();
    waitTool(spawnTool({"convert", ppm, out, "--depth", "8"}));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::vector<std::string> messages;
    const std::string err = ilbmtest::tempPath("err.txt");
    for (int round = 0; round < 4 && messages.empty(); ++round) {
        for (int i = 0; i < 16; ++i) {
            ilbmtest::writeBytes(ppm, whole);
            std::remove(out.c_str());
            const int pid = spawnTool({"convert", ppm, out, "--depth", "8"}, err);
            std::this_thread::sleep_for(std::chrono::duration<double>(seconds * (1.0 + 0.5 * round) * i / 16));
            change();
            const int status = waitTool(pid);
            EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status) << " at step " << i;
            if (!WIFEXITED(status)) return messages;
            const Bytes errBytes = ilbmtest::readFile(err);
            const std::string message(errBytes.begin(), errBytes.end());
            if (WEXITSTATUS(status) == 0) {
                const Bytes saved = ilbmtest::readFile(out);
                EXPECT_TRUE(std::find(allowed.begin(), allowed.end(), saved) != allowed.end()) << "step " << i;
            } else {
                EXPECT_EQ(WEXITSTATUS(status), 1);
                EXPECT_NE(message.find(says), std::string::npos) << message;
                EXPECT_FALSE(fs::exists(out)) << message;
                messages.push_back(message);
            }
        }
        if (says.empty()) break;  // no failure is expected
    }
    return messages;
}

// The colours are counted from the file, and the rows then read from it
// again for the save: a file that grows meanwhile is saved as its header
// says, and a pixel changed to a colour not counted stops the save with a
// message, never a save of colours the image does not have.
TEST(ToolInputChanged, WhileAStreamedSaveReadsItGivesTheImageOrAMessage) {
    const std::uint32_t width = 1900, height = 1900;
    const Bytes whole = ppmBytes(width, height, true);
    const std::string ppm = ilbmtest::tempPath("changing.ppm");
    const std::string reference = ilbmtest::tempPath("reference.iff");
    const auto saveOf = [&](const Bytes& bytes) {
        ilbmtest::writeBytes(ppm, bytes);
        std::remove(reference.c_str());
        EXPECT_EQ(runTool({"convert", ppm, reference, "--depth", "8"}).status, 0);
        return ilbmtest::readFile(reference);
    };
    const Bytes before = saveOf(whole);

    const Bytes more(std::size_t{1} << 20, 0x5A);
    const std::vector<std::string> grown = saveWhileChanging(ppm, whole, [&] {
        std::FILE* f = std::fopen(ppm.c_str(), "ab");
        ASSERT_NE(f, nullptr);
        std::fwrite(more.data(), 1, more.size(), f);
        std::fclose(f);
    }, {before}, "");
    EXPECT_TRUE(grown.empty()) << grown.front();

    // One pixel two thirds down, the one write of three bytes, to a colour
    // no other pixel has (their green is 40).
    const std::size_t at = whole.size() - std::size_t{3} * width * (height / 3);
    Bytes changed = whole;
    changed[at + 1] = 41;
    const std::vector<Bytes> allowed = {before, saveOf(changed)};
    const std::vector<std::string> messages = saveWhileChanging(ppm, whole, [&] {
        std::FILE* f = std::fopen(ppm.c_str(), "r+b");
        ASSERT_NE(f, nullptr);
        std::fseek(f, static_cast<long>(at + 1), SEEK_SET);
        std::fputc(41, f);
        std::fclose(f);
    }, allowed, "the file changed while it was read");
    std::printf("a pixel changed during %zu saves\n", messages.size());
    EXPECT_GT(messages.size(), 0u) << "no change fell between the count and the save";
}

TEST(ToolImageSize, IsCheckedFromTheHeaderBeforeAnyPixelIsRead) {
    struct Case {
        const char* name;
        Bytes file;
        const char* says;
    };
    const std::string ilbm = "an ILBM image holds at most 65535 x 65535";
    const std::string memory = "too many for the tool to convert in memory";
    const std::vector<Case> cases = {
        {"wide.png", pngHeaderOnly(200000, 1000), "the image is 200000 x 1000 pixels; an ILBM image holds"},
        {"tall.png", pngHeaderOnly(1, 70000), "the image is 1 x 70000 pixels; an ILBM image holds"},
        {"huge.png", pngHeaderOnly(20000, 20000), "the image is 20000 x 20000 pixels, too many"},
        {"wide.ppm", text("P6\n200000 1000\n255\n"), "the image is 200000 x 1000 pixels; an ILBM image holds"},
        {"wide.pam", text("P7\nWIDTH 70000\nHEIGHT 2\nDEPTH 3\nMAXVAL 255\nENDHDR\n"), "70000 x 2 pixels; an ILBM"},
        {"huge.pgm", text("P5\n30000 30000\n255\n"), "30000 x 30000 pixels, too many"},
    };
    for (const Case& c : cases) {
        const std::string path = ilbmtest::writeTemp(c.file, c.name);
        const ToolRun run = runToolWithin({"convert", path, ilbmtest::tempPath("x.iff")}, 20);
        EXPECT_EQ(run.status, 1) << c.name;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << c.name << ": " << run.err;
    }
}

// 64000 x 64000 x 24 claimed by a sparse 2 GiB file: refused before 12 GB
// are reserved for its pixels.
TEST(ToolImageSize, AnIlbmPageToSaveAgainHasThePixelCapToo) {
    Bytes head = ilbmtest::bmhd(64000, 64000, 24);
    const std::uint32_t size = 0x80000000u - 2;
    Bytes file = {'F', 'O', 'R', 'M'};
    ilbmtest::appendBe32(file, size - 8);
    ilbmtest::appendId(file, "ILBM");
    ilbmtest::append(file, head);
    ilbmtest::appendId(file, "BODY");
    ilbmtest::appendBe32(file, size - static_cast<std::uint32_t>(file.size()) - 4);
    const std::string path = ilbmtest::writeTemp(file, "sparse.iff");
    ASSERT_EQ(::truncate(path.c_str(), size), 0);
    ASSERT_EQ(ilbmtest::infoFor(path, 1).info.width, 64000) << "the module must take the file for the test to mean anything";
    const ToolRun run = runToolWithin({"convert", path, ilbmtest::tempPath("again.iff")}, 20);
    fs::remove(path);
    EXPECT_EQ(run.status, 1) << (run.status == kStuck ? "still working after 20 s" : run.err);
    EXPECT_NE(run.err.find("the image is 64000 x 64000 pixels, too many for the tool to convert in memory"),
              std::string::npos)
        << run.err;
}

TEST(ToolPalette, IndicesBeyondThePaletteAreRefusedNotMasked) {
    std::vector<Rgb> palette;
    for (std::uint8_t i = 0; i < 20; ++i) palette.push_back({static_cast<std::uint8_t>(i * 12), 0, 0});
    std::vector<std::uint8_t> indices(64);
    for (std::size_t i = 0; i < indices.size(); ++i) indices[i] = static_cast<std::uint8_t>(i * 4 + 3);  // up to 255
    const std::string png = ilbmtest::tempPath("beyond.png");
    writePng(png, 8, 8, PngKind::Indexed, {}, palette, indices, 8);
    const std::string out = ilbmtest::tempPath("beyond.iff");
    const ToolRun run = runTool({"convert", png, out});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("pixels use palette index 255, but the palette has only 20 colours"), std::string::npos)
        << run.err;
    EXPECT_FALSE(fs::exists(out));
}

TEST(ToolFileSystem, AReadOnlyFileSystemIsNamedAsSuch) {
    if (!canMountTmpfs()) GTEST_SKIP() << "no private tmpfs can be mounted here";
    const std::string png = smallPng();
    const ToolRun run = runShell(
        "unshare -rm sh -c 'd=$(mktemp -d) && mount -t tmpfs -o size=256k none \"$d\" && "
        "ILBMTOOL convert " + png + " \"$d/c.iff\" --append && mount -o remount,ro \"$d\" && "
        "ILBMTOOL convert " + png + " \"$d/new.iff\"; "
        "ILBMTOOL convert " + png + " \"$d/c.iff\" --append; ILBMTOOL delete \"$d/c.iff\" 1; "
        "ILBMTOOL pages \"$d/c.iff\" >&2'");
    const std::regex readOnly("cannot create or write the file: the file system is read-only");
    EXPECT_TRUE(std::regex_search(run.err, std::regex("new\\.iff: cannot create or write the file: the file system is read-only\n")))
        << run.err;
    EXPECT_EQ(std::distance(std::sregex_iterator(run.err.begin(), run.err.end(), readOnly), std::sregex_iterator()), 3)
        << run.err;
    EXPECT_NE(run.err.find("multi-page file of 1 page"), std::string::npos) << run.err;
}

// Free space stepped from none to more than the save needs: every save
// over an existing file either succeeds or fails saying the old file was
// kept, and the old file is then byte for byte as it was.
TEST(ToolFileSystem, AFullDiskNeverCostsTheOldFile) {
    if (!canMountTmpfs()) GTEST_SKIP() << "no private tmpfs can be mounted here";
    const std::string small = ilbmtest::tempPath("small.png");
    writePng(small, 120, 100, PngKind::Rgb, manyColours(120, 100));
    const std::string large = ilbmtest::tempPath("large.png");
    writePng(large, 200, 150, PngKind::Rgb, manyColours(200, 150));
    const std::string results = ilbmtest::tempPath("results");
    fs::create_directory(results);
    // In the private tmpfs: the old files, then a filler leaving `free` KiB,
    // then each edit; copies of the outcome go to `results`.
    std::string script = "set -e; d=$(mktemp -d); mount -t tmpfs -o size=512k none \"$d\"; r=" + results + "; ";
    script += "for free in 0 8 16 32 48 64 80 96 112 128 160 200; do rm -rf \"$d\"/* \"$d\"/.[!.]*; ";
    script += "ILBMTOOL convert " + small + " \"$d/single.iff\"; ";
    script += "ILBMTOOL convert " + small + " \"$d/pages.iff\" --append; ILBMTOOL convert " + small +
              " \"$d/pages.iff\" --append; ";
    script += "cp \"$d/single.iff\" \"$r/single-old\"; cp \"$d/pages.iff\" \"$r/pages-old\"; ";
    script += "avail=$(df -k --output=avail \"$d\" | tail -1); fill=$((avail - free)); ";
    script += "if [ $fill -gt 0 ]; then head -c ${fill}k /dev/zero > \"$d/fill\" 2>/dev/null || true; fi; ";
    script += "for edit in single replace insert delete; do case $edit in "
              "single) set +e; ILBMTOOL convert " + large + " \"$d/single.iff\" 2>\"$r/$free-$edit.err\"; s=$?;; "
              "replace) set +e; ILBMTOOL convert " + large + " \"$d/pages.iff\" --replace 1 2>\"$r/$free-$edit.err\"; s=$?;; "
              "insert) set +e; ILBMTOOL convert " + large + " \"$d/pages.iff\" --insert 1 2>\"$r/$free-$edit.err\"; s=$?;; "
              "delete) set +e; ILBMTOOL delete \"$d/pages.iff\" 1 2>\"$r/$free-$edit.err\"; s=$?;; esac; set -e; ";
    script += "echo $s > \"$r/$free-$edit.status\"; f=pages; [ $edit = single ] && f=single; "
              "cp \"$d/$f.iff\" \"$r/$free-$edit.iff\"; ls -a \"$d\" > \"$r/$free-$edit.ls\"; "
              "cp \"$r/$f-old\" \"$d/$f.iff\" 2>/dev/null || true; done; done";
    std::string quotedScript;
    for (const char ch : script) quotedScript += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
    const ToolRun run = runShell("unshare -rm sh -c '" + quotedScript + "'");
    ASSERT_EQ(run.status, 0) << run.err;

    int failed = 0, done = 0;
    for (const char* edit : {"single", "replace", "insert", "delete"}) {
        for (const int free : {0, 8, 16, 32, 48, 64, 80, 96, 112, 128, 160, 200}) {
            const std::string stem = results + "/" + std::to_string(free) + "-" + edit;
            const Bytes statusText = ilbmtest::readFile(stem + ".status");
            const int status = std::stoi(std::string(statusText.begin(), statusText.end()));
            const Bytes err = ilbmtest::readFile(stem + ".err");
            const std::string message(err.begin(), err.end());
            const Bytes now = ilbmtest::readFile(stem + ".iff");
            const Bytes old = ilbmtest::readFile(results + "/" + (std::string(edit) == "single" ? "single" : "pages") + "-old");
            const Bytes listing = ilbmtest::readFile(stem + ".ls");
            EXPECT_EQ(std::string(listing.begin(), listing.end()).find(".ilbmtool-"), std::string::npos)
                << stem << ": a copy was left behind";
            if (status == 0) {
                ++done;
                continue;
            }
            ++failed;
            EXPECT_EQ(status, 1) << stem;
            EXPECT_EQ(now, old) << stem << ": " << message;
            EXPECT_TRUE(message.find("the old file was kept as it was") != std::string::npos ||
                        message.find("the file was not changed") != std::string::npos)
                << stem << ": " << message;
        }
    }
    std::printf("full-disk sweep: %d edits done, %d refused with the old file kept\n", done, failed);
    EXPECT_GT(failed, 0) << "the disk was never full enough to matter";
    EXPECT_GT(done, 0) << "the disk was never free enough to save";
}
