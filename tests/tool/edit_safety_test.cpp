// Edits that are killed, interrupted or refused never cost a page: ilbmtool
// is stopped with SIGKILL at stepped moments of a large insertion and a
// large deletion, and the file must afterwards be byte for byte the old
// one or the new one (both checked page by page once). Copies left by a
// kill are counted as proof that the kill fell inside the edit.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "tests/support/test_host.h"
#include "tests/tool/tool_runner.h"

using namespace tooltest;
namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

// A whole file in one read: the byte-wise reader of the test support takes
// seconds for 35 MB in a sanitizer build, and the sweeps read it 40 times.
Bytes readWhole(const std::string& path) {
    Bytes bytes;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return bytes;
    std::error_code ec;
    bytes.resize(static_cast<std::size_t>(fs::file_size(path, ec)));
    bytes.resize(std::fread(bytes.data(), 1, bytes.size(), file));
    std::fclose(file);
    return bytes;
}

// The copies ilbmtool leaves beside `file` (".NAME.ilbmtool-XXXXXX").
std::vector<fs::path> leftCopies(const std::string& file) {
    std::vector<fs::path> found;
    const std::string prefix = "." + fs::path(file).filename().string() + ".ilbmtool-";
    for (const auto& entry : fs::directory_iterator(fs::path(file).parent_path()))
        if (entry.path().filename().string().rfind(prefix, 0) == 0) found.push_back(entry.path());
    return found;
}

ilbmtest::Image randomPage(std::uint32_t width, std::uint32_t height, std::uint32_t seed) {
    ilbmtest::Image page = ilbmtest::image(width, height, 24);
    page.pixels = ilbmtest::randomPixels(static_cast<std::size_t>(width) * height, 24, seed);
    return page;
}

void writePpm(const std::string& path, const ilbmtest::Image& image) {
    const std::string header = "P6\n" + std::to_string(image.width) + " " + std::to_string(image.height) + "\n255\n";
    Bytes bytes(header.begin(), header.end());
    for (const std::uint32_t v : image.pixels)
        bytes.insert(bytes.end(), {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
                                   static_cast<std::uint8_t>(v >> 16)});
    ilbmtest::writeBytes(path, bytes);
}

std::vector<Bytes> members(const Bytes& file) {
    std::vector<Bytes> out;
    const auto all = ilbmtest::catMembers(file);
    if (!all) return out;
    for (const auto& m : *all) out.push_back(m.bytes);
    return out;
}

// Kills a sweep must land after the module changed the copy and before
// the copy took the file's name, to show anything: a count, not a share of
// the kills, as a loaded machine moves that window from run to run and the
// sweep's later rounds aim at it.
constexpr int kKillsInsideTheEdit = 6;

struct KillSweep {
    int kills = 0;
    int old = 0, changed = 0, neither = 0;
    int midEdit = 0;      // a copy was left: the kill fell between its making and the rename
    int copyEdited = 0;   // ... and the module had already changed that copy
};

// Kills `args` at `steps` moments spread over a clean run's length, the
// file restored to `before` each time. The module's edit may take a small
// part of the run (start-up, the copy, the flush and the exit take the
// rest, above all under sanitizers): when too few kills fell inside it, as
// many again are spread between the last kill before it and the first
// after it.
KillSweep killSweep(const std::vector<std::string>& args, const std::string& file, const Bytes& before,
                    const Bytes& after, double runSeconds, int steps) {
    KillSweep sweep;
    double lastBefore = 0, firstAfter = runSeconds;
    const auto killAt = [&](double seconds) {
        ilbmtest::writeBytes(file, before);
        const pid_t pid = spawnTool(args);
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        ::kill(pid, SIGKILL);
        waitTool(pid);
        ++sweep.kills;
        const Bytes now = readWhole(file);
        bool edited = false;
        if (now == before) {
            ++sweep.old;
        } else if (now == after) {
            ++sweep.changed;
            firstAfter = std::min(firstAfter, seconds);
        } else {
            ++sweep.neither;
        }
        for (const fs::path& copy : leftCopies(file)) {
            ++sweep.midEdit;
            if (readWhole(copy.string()) != before) {
                ++sweep.copyEdited;
                edited = true;
            }
            fs::remove(copy);
        }
        if (now == before && !edited) lastBefore = std::max(lastBefore, seconds);
    };
    for (int i = 0; i < steps; ++i) killAt(runSeconds * (i + 0.5) / steps);
    // On a loaded machine the edit's window moves from run to run: the
    // sweep narrows in on it again, a few times at most.
    // When its timing ran out of order (a kill late in the run found the old
    // file, one before it the new), the window is taken around both.
    const double step = runSeconds / steps;
    for (int round = 0; round < 4 && sweep.copyEdited < kKillsInsideTheEdit; ++round) {
        const double from = std::max(0.0, std::min(lastBefore, firstAfter) - (lastBefore < firstAfter ? 0 : step));
        const double to = std::max(lastBefore, firstAfter) + (lastBefore < firstAfter ? 0 : step);
        for (int i = 0; i < steps; ++i) killAt(from + (to - from) * (i + 0.5) / steps);
    }
    return sweep;
}

double timedRun(const std::vector<std::string>& args, int& status) {
    const auto start = Clock::now();
    status = waitTool(spawnTool(args));
    return std::chrono::duration<double>(Clock::now() - start).count();
}

struct BigFile {
    std::string path, ppm;
    Bytes before;
    std::vector<Bytes> pages;
    ilbmtest::Image insert;
};

// Three uncompressed 24-bit pages of 11.6 MB (a 35 MB file) and a 9.5 MB
// image to insert before page 1.
const BigFile& bigFile() {
    static const BigFile f = [] {
        BigFile b;
        for (std::uint32_t p = 0; p < 3; ++p) b.pages.push_back(randomPage(2000, 1936, 100 + p).file());
        b.before = ilbmtest::cat(b.pages);
        b.path = ilbmtest::tempPath("big.iff");
        b.insert = randomPage(1800, 1760, 7);
        b.ppm = ilbmtest::tempPath("insert.ppm");
        writePpm(b.ppm, b.insert);
        return b;
    }();
    return f;
}

// A run left alone, from the old file: how long it takes and what it makes.
struct CleanRun {
    bool ok = false;
    double seconds = 0;
    Bytes after;
};
CleanRun cleanRun(const std::vector<std::string>& args, const BigFile& big) {
    CleanRun run;
    ilbmtest::writeBytes(big.path, big.before);
    int status = 0;
    run.seconds = timedRun(args, status);
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    EXPECT_TRUE(leftCopies(big.path).empty()) << "a clean run leaves no copy";
    run.after = readWhole(big.path);
    return run;
}

void expectOldOrNew(const char* what, const CleanRun& clean, const KillSweep& sweep) {
    std::printf("%s, %.3f s: %d kills, %d left the old file, %d the new one, %d neither; %d fell inside the edit "
                "(%d after the module had changed the copy)\n",
                what, clean.seconds, sweep.kills, sweep.old, sweep.changed, sweep.neither, sweep.midEdit,
                sweep.copyEdited);
    EXPECT_EQ(sweep.neither, 0) << "a kill left a file that is neither the old nor the new one";
    EXPECT_GE(sweep.copyEdited, kKillsInsideTheEdit) << "too few kills fell inside the module's edit to show anything";
}

}  // namespace

TEST(ToolEditSafety, SigkillDuringALargeInsertLeavesTheOldFileOrTheNewOne) {
    const BigFile& big = bigFile();
    const std::vector<std::string> args = {"convert", big.ppm, big.path, "--insert", "1"};
    const CleanRun clean = cleanRun(args, big);
    ASSERT_TRUE(clean.ok);
    // The new file once, page by page: the old pages byte for byte behind the
    // new one, and the new one pixel for pixel.
    const std::vector<Bytes> now = members(clean.after);
    ASSERT_EQ(now.size(), 4u);
    for (std::size_t p = 0; p < 3; ++p) EXPECT_EQ(now[p + 1], big.pages[p]) << "old page " << p + 1;
    const std::string back = ilbmtest::tempPath("page1.ppm");
    ASSERT_EQ(runTool({"convert", big.path, back, "--page", "1"}).status, 0);
    EXPECT_EQ(readWhole(back), readWhole(big.ppm)) << "the inserted page, pixel for pixel";

    expectOldOrNew("insert of 9.5 MB into 35 MB", clean,
                   killSweep(args, big.path, big.before, clean.after, clean.seconds, 20));
}

TEST(ToolEditSafety, SigkillDuringALargeDeleteLeavesTheOldFileOrTheNewOne) {
    const BigFile& big = bigFile();
    const std::vector<std::string> args = {"delete", big.path, "1"};
    const CleanRun clean = cleanRun(args, big);
    ASSERT_TRUE(clean.ok);
    EXPECT_EQ(members(clean.after), (std::vector<Bytes>{big.pages[1], big.pages[2]}));
    expectOldOrNew("delete of page 1 of 35 MB", clean,
                   killSweep(args, big.path, big.before, clean.after, clean.seconds, 20));
}

TEST(ToolEditSafety, SigtermAndSigintRemoveTheCopyAndKeepTheFile) {
    const BigFile& big = bigFile();
    const std::vector<std::string> args = {"convert", big.ppm, big.path, "--insert", "2"};
    const CleanRun clean = cleanRun(args, big);
    ASSERT_TRUE(clean.ok);
    const double seconds = clean.seconds;
    const Bytes& after = clean.after;
    int status = 0;
    int interrupted = 0;
    for (const int sig : {SIGTERM, SIGINT}) {
        for (int i = 0; i < 4; ++i) {
            ilbmtest::writeBytes(big.path, big.before);
            const pid_t pid = spawnTool(args);
            std::this_thread::sleep_for(std::chrono::duration<double>(seconds * (i + 1) / 6));
            ::kill(pid, sig);
            status = waitTool(pid);
            if (WIFSIGNALED(status)) {
                ++interrupted;
                EXPECT_EQ(WTERMSIG(status), sig) << "the signal still ends the process";
            }
            const Bytes now = readWhole(big.path);
            EXPECT_TRUE(now == big.before || now == after) << "signal " << sig << " step " << i;
            EXPECT_TRUE(leftCopies(big.path).empty()) << "signal " << sig << " step " << i;
            for (const fs::path& copy : leftCopies(big.path)) fs::remove(copy);
        }
    }
    EXPECT_GT(interrupted, 0) << "no signal arrived while the tool was still running";
}

// A new file is made in a private folder beside its name: a signal
// removes the folder with whatever the module had written into it, and
// the name stays free or holds the whole file.
TEST(ToolEditSafety, SigtermWhileMakingANewFileLeavesNothingOrTheWholeFile) {
    const BigFile& big = bigFile();
    const std::string made = ilbmtest::tempPath("made.iff");
    const std::vector<std::string> args = {"convert", big.ppm, made, "--depth", "24"};
    fs::remove(made);
    int status = 0;
    const double seconds = timedRun(args, status);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    const Bytes whole = readWhole(made);
    int interrupted = 0;
    for (int i = 0; i < 6; ++i) {
        fs::remove(made);
        const pid_t pid = spawnTool(args);
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds * (i + 1) / 8));
        ::kill(pid, SIGTERM);
        status = waitTool(pid);
        if (WIFSIGNALED(status)) ++interrupted;
        EXPECT_TRUE(!fs::exists(made) || readWhole(made) == whole) << "step " << i;
        EXPECT_TRUE(leftCopies(made).empty()) << "step " << i;
        for (const fs::path& copy : leftCopies(made)) fs::remove_all(copy);
    }
    EXPECT_GT(interrupted, 0) << "no signal arrived while the tool was still running";
}

// A picture written from an ILBM takes its name only when whole: a load
// that fails half-way, a page of --all-pages that fails, or a write past
// `ulimit -f` leaves an existing file byte for byte and a new name free.
TEST(ToolEditSafety, ImageOutputsTakeTheirNameOnlyWhenWhole) {
    // 64 rows of which the BODY holds 10: the load fails after them.
    ilbmtest::Image tall = ilbmtest::image(16, 64, 8);
    tall.pixels = ilbmtest::randomPixels(16 * 64, 8, 3);
    Bytes cut = tall.bodyData();
    cut.resize(10 * 16);
    const Bytes damaged = ilbmtest::form("ILBM", {ilbmtest::bmhd(16, 64, 8), ilbmtest::chunk("BODY", cut)});
    const std::string damagedFile = ilbmtest::writeTemp(damaged, "damaged.iff");
    const std::string pagesFile = ilbmtest::writeTemp(ilbmtest::cat({tall.file(), damaged}), "two.iff");
    const std::string bigFile = ilbmtest::writeTemp(randomPage(200, 200, 9).file(), "big200.iff");
    const Bytes old = {'o', 'l', 'd', '\n'};
    const std::string folder = fs::path(ilbmtest::tempPath("x")).parent_path().string();
    struct Case {
        const char* what;
        std::string line;  // ILBMTOOL for the tool
        int status;
        std::string kept;   // an existing file that must stay as it was
        std::string fresh;  // a name that must stay free
        const char* says;
    };
    const auto q = [](const std::string& path) { return "'" + path + "'"; };
    const std::vector<Case> cases = {
        {"a failed load over a file", "ILBMTOOL convert " + q(damagedFile) + " " + q(folder + "/kept.png"), 1,
         folder + "/kept.png", "", "after row 10"},
        {"a failed load to a new name", "ILBMTOOL convert " + q(damagedFile) + " " + q(folder + "/fresh.ppm"), 1, "",
         folder + "/fresh.ppm", "after row 10"},
        {"a failed page of --all-pages", "ILBMTOOL convert " + q(pagesFile) + " " + q(folder + "/pages.png") +
         " --all-pages", 1, folder + "/pages-2.png", "", "two.iff page 2: the image data is damaged"},
        {"a write past ulimit -f", "ulimit -c 0; ulimit -f 8; ILBMTOOL convert " + q(bigFile) + " " +
         q(folder + "/limit.ppm"), 128 + SIGXFSZ, folder + "/limit.ppm", "", "size limit on files (ulimit -f)"},
        {"a new file past ulimit -f", "ulimit -c 0; ulimit -f 8; ILBMTOOL convert " + q(bigFile) + " " +
         q(folder + "/limit-new.ppm"), 128 + SIGXFSZ, "", folder + "/limit-new.ppm", "size limit on files (ulimit -f)"},
    };
    // A new name's file is written without a name where the system has
    // such files, and as a named copy otherwise: both ways.
    for (const bool named : {false, true})
    for (const Case& c : cases) {
        SCOPED_TRACE(named ? "named copies" : "unnamed files");
        if (named) ::setenv("ILBMTOOL_NO_UNNAMED_FILES", "1", 1);
        if (!c.kept.empty()) ilbmtest::writeBytes(c.kept, old);
        if (!c.fresh.empty()) fs::remove(c.fresh);
        const ToolRun run = runShell(c.line);
        EXPECT_EQ(run.status, c.status) << c.what << ": " << run.err;
        // A shell tells of a signal on a line of its own.
        if (c.status == 1) {
            EXPECT_TRUE(run.oneErrorLine()) << c.what << ": " << run.err;
        }
        EXPECT_NE(run.err.find(c.says), std::string::npos) << c.what << ": " << run.err;
        if (!c.kept.empty()) {
            EXPECT_EQ(readWhole(c.kept), old) << c.what;
            EXPECT_TRUE(leftCopies(c.kept).empty()) << c.what;
        }
        if (!c.fresh.empty()) {
            EXPECT_FALSE(fs::exists(c.fresh)) << c.what;
            EXPECT_TRUE(leftCopies(c.fresh).empty()) << c.what;
        }
        ::unsetenv("ILBMTOOL_NO_UNNAMED_FILES");
    }
    // The pages before the failing one are whole.
    EXPECT_TRUE(readPng(folder + "/pages-1.png").ok);
    // The same conversion left alone replaces the file.
    ASSERT_EQ(runTool({"convert", pagesFile, folder + "/kept.png"}).status, 0);
    EXPECT_EQ(readPng(folder + "/kept.png").width, 16u);
    EXPECT_TRUE(leftCopies(folder + "/kept.png").empty());
}

TEST(ToolEditSafety, AFailedEditLeavesNoCopyAndTheFileAsItWas) {
    std::vector<Bytes> pages;
    for (std::uint32_t p = 0; p < 3; ++p) pages.push_back(ilbmtest::image(8, 2, 1).file());
    const std::string file = ilbmtest::writeTemp(ilbmtest::cat(pages), "three.iff");
    const Bytes before = readWhole(file);
    const std::string text = ilbmtest::writeTemp(Bytes{'n', 'o', 't', '\n'}, "notes.iff");
    const std::string png = ilbmtest::tempPath("small.png");
    writePng(png, 4, 4, PngKind::Rgb, manyColours(4, 4));
    struct Case {
        std::vector<std::string> args;
        std::string file;
    };
    for (const Case& c : {Case{{"delete", file, "4"}, file}, Case{{"convert", png, text, "--append"}, text},
                          Case{{"convert", png, file, "--depth", "3", "--replace", "9"}, file}}) {
        const Bytes was = readWhole(c.file);
        const ToolRun run = runTool(c.args);
        EXPECT_EQ(run.status, 1) << c.args[0];
        EXPECT_EQ(readWhole(c.file), was) << run.err;
        EXPECT_TRUE(leftCopies(c.file).empty()) << run.err;
    }
    // A clean save over an existing name keeps the file's permissions.
    const std::string single = ilbmtest::writeTemp(ilbmtest::image(8, 2, 1).file(), "single.iff");
    fs::permissions(single, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    ASSERT_EQ(runTool({"convert", png, single}).status, 0);
    EXPECT_EQ(fs::status(single).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_TRUE(leftCopies(single).empty());
    EXPECT_EQ(readWhole(file), before);
}
