// convert -o DIR as a careless or hostile user drives it: a file against a
// folder of the same output name, one file named twice, names that hold
// control characters, a reader of standard error that goes away, a size
// limit on files, a full disk, and special files in the folders.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "tests/support/test_host.h"
#include "tests/tool/tool_runner.h"

using namespace tooltest;
namespace fs = std::filesystem;

namespace {

Bytes ilbm(std::uint32_t width, std::uint32_t height) {
    ilbmtest::Image image = ilbmtest::image(width, height, 24);
    std::uint32_t state = width * 7919u + height;
    for (std::uint32_t& pixel : image.pixels) {  // noise, which no PNG makes small
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        pixel = state & 0xFFFFFF;
    }
    return image.file();
}

// A file that starts as IFF and fails to convert: a failure line per file.
Bytes broken() { return {'F', 'O', 'R', 'M', 0, 0, 0, 4, 'I', 'L', 'B', 'M'}; }

std::set<std::string> filesBelow(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (!entry.is_directory()) names.insert(fs::relative(entry.path(), folder).string());
    return names;
}

bool hasLine(const std::string& text, const std::string& line) {
    return ("\n" + text).find("\n" + line + "\n") != std::string::npos;
}

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t from = 0;
    for (std::size_t at = text.find('\n'); at != std::string::npos; from = at + 1, at = text.find('\n', from))
        lines.push_back(text.substr(from, at - from));
    return lines;
}

std::string shellQuoted(const std::string& text) {
    std::string out = "'";
    for (const char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

std::size_t copiesBelow(const std::string& folder) {
    std::size_t copies = 0;
    for (const std::string& name : filesBelow(folder)) copies += name.find(".ilbmtool-") != std::string::npos;
    return copies;
}

}  // namespace

// x.iff beside a folder x.png/ (and a page c-1.png against a folder
// c-1.png/): both inputs are named, neither output is made and the exit
// status is 1, whichever file is larger, however many jobs, with --force.
TEST(BatchHostile, FileAgainstFolderOfTheSameOutputName) {
    struct Case {
        bool fileLarger;
        const char* jobs;
        bool force;
        bool allPages;
    };
    for (const Case c : {Case{false, "1", false, false}, Case{true, "1", false, false}, Case{false, "4", false, false},
                         Case{true, "4", true, false}, Case{false, "1", false, true}, Case{true, "4", true, true}}) {
        SCOPED_TRACE(std::string(c.fileLarger ? "file larger" : "folder's file larger") + ", -j " + c.jobs +
                     (c.force ? ", --force" : "") + (c.allPages ? ", --all-pages" : ""));
        const std::string src = freshFolder("file-folder");
        const std::string stem = c.allPages ? "c" : "x";
        const std::string folder = c.allPages ? "c-1.png" : "x.png";
        put(src + "/" + stem + ".iff", c.fileLarger ? ilbm(300, 200) : ilbm(4, 4));
        put(src + "/" + folder + "/y.iff", c.fileLarger ? ilbm(4, 4) : ilbm(300, 200));
        put(src + "/fine.iff", ilbm(8, 8));
        const std::string out = freshFolder("file-folder-out");
        std::vector<std::string> args = {"convert", "-r", "-j", c.jobs, "-o", out, src};
        if (c.force) args.push_back("-f");
        if (c.allPages) args.push_back("--all-pages");
        const ToolRun run = runTool(args);
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_EQ(filesBelow(out), (std::set<std::string>{c.allPages ? "fine-1.png" : "fine.png"})) << run.err;
        const std::string file = src + "/" + stem + ".iff", inner = src + "/" + folder + "/y.iff";
        EXPECT_TRUE(hasLine(run.err, "ilbmtool convert: " + file + ": " + inner + " would need " + out + "/" + folder +
                                         " as a folder, where this file's output goes; neither was converted"))
            << run.err;
        EXPECT_TRUE(hasLine(run.err, "ilbmtool convert: " + inner + ": " + file + " would make " + out + "/" + folder +
                                         " a file, where this file's output needs a folder; neither was converted"))
            << run.err;
        EXPECT_EQ(run.err.find("skipped"), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find("meanwhile"), std::string::npos) << run.err;
        EXPECT_NE(run.err.find(", 2 failed"), std::string::npos) << run.err;
    }
    // A page number the file does not have stands on nothing.
    const std::string src = freshFolder("page-folder");
    put(src + "/c.iff", ilbm(4, 4));
    put(src + "/c-2.png/y.iff", ilbm(4, 4));
    const std::string out = freshFolder("page-folder-out");
    const ToolRun run = runTool({"convert", "-r", "--all-pages", "-o", out, src});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(filesBelow(out), (std::set<std::string>{"c-1.png", "c-2.png/y-1.png"}));
}

// One file named twice, through its folder, or by a relative and an
// absolute path, is converted once; two names of one file in the walked
// tree, each with a place of its own, still both make their outputs.
TEST(BatchHostile, OneFileNamedTwiceIsConvertedOnce) {
    const std::string src = freshFolder("twice");
    put(src + "/king.iff", ilbm(6, 5));
    const std::string relative = fs::relative(src + "/king.iff").string();
    for (const std::vector<std::string>& names :
         {std::vector<std::string>{src, src + "/king.iff"}, {src + "/king.iff", src + "/./king.iff"},
          {relative, src + "/king.iff"}, {src, src}}) {
        SCOPED_TRACE(names[0] + " and " + names[1]);
        const std::string out = freshFolder("twice-out");
        std::vector<std::string> args = {"convert", "-o", out};
        args.insert(args.end(), names.begin(), names.end());
        const ToolRun run = runTool(args);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(filesBelow(out), (std::set<std::string>{"king.png"}));
        EXPECT_NE(run.err.find("1 of 1 file converted (1 output), 0 failed"), std::string::npos) << run.err;
    }
    fs::create_directories(src + "/sub");
    fs::create_hard_link(src + "/king.iff", src + "/sub/queen.iff");
    const std::string out = freshFolder("twice-links");
    const ToolRun run = runTool({"convert", "-r", "-o", out, src});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(filesBelow(out), (std::set<std::string>{"king.png", "sub/queen.png"}));
}

// A failure in the output tree (a file standing where a folder goes, a
// full disk) names the input, not only the output.
TEST(BatchHostile, FailureInTheOutputFolderNamesTheInput) {
    const std::string src = freshFolder("out-file");
    put(src + "/sub/a.iff", ilbm(4, 4));
    const std::string out = freshFolder("out-file-out");
    ilbmtest::writeBytes(out + "/sub", {'x'});
    const ToolRun run = runTool({"convert", "-r", "-o", out, src});
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_TRUE(hasLine(run.err, "ilbmtool convert: " + src + "/sub/a.iff: " + out +
                                     "/sub is not a folder (a file or a symbolic link stands there); outputs stay "
                                     "inside " + out))
        << run.err;
}

// Names with a newline, an escape sequence that would set the terminal's
// title and clear it, C1 controls and bytes that are not UTF-8: each
// failure stays one line, escaped as `ls -b` writes them, and no control
// byte reaches the terminal.
TEST(BatchHostile, NamesArePrintedEscaped) {
    const std::string src = freshFolder("names");
    const struct {
        std::string name, shown;
    } names[] = {
        {"new\nline.iff", "new\\nline.iff"},
        {"fake\nilbmtool convert: 9 of 9 files converted.iff", "fake\\nilbmtool convert: 9 of 9 files converted.iff"},
        {"\x1b]0;TITLE\a\x1b[2J.iff", "\\033]0;TITLE\\a\\033[2J.iff"},
        {"c1\xc2\x9b" "31m.iff", "c1\\302\\23331m.iff"},
        {"latin\xe9.iff", "latin\\351.iff"},
        {"tab\tand\\slash.iff", "tab\\tand\\\\slash.iff"},
        {"caf\xc3\xa9.iff", "caf\xc3\xa9.iff"},  // UTF-8 stays as it is
    };
    for (const auto& n : names) put(src + "/" + n.name, broken());
    const std::string out = freshFolder("names-out");
    const ToolRun run = runTool({"convert", "-o", out, "-j", "3", src});
    EXPECT_EQ(run.status, 1) << run.err;
    const std::vector<std::string> lines = linesOf(run.err);
    EXPECT_EQ(lines.size(), std::size(names) + 1) << run.err;  // a line each, and the summary
    for (const auto& n : names) {
        std::size_t found = 0;
        for (const std::string& line : lines) found += line.rfind("ilbmtool convert: " + src + "/" + n.shown + " has no BMHD", 0) == 0;
        EXPECT_EQ(found, 1u) << n.shown << "\n" << run.err;
    }
    for (const char c : run.err) {
        const auto byte = static_cast<unsigned char>(c);
        EXPECT_TRUE(byte == '\n' || (byte >= 0x20 && byte != 0x7F)) << "raw byte " << int(byte);
    }
    EXPECT_EQ(run.err.find("\xc2\x9b"), std::string::npos);
    // The single form's line too.
    const ToolRun single = runTool({"convert", src + "/" + names[2].name, out + "/one.png"});
    EXPECT_EQ(single.status, 1);
    EXPECT_TRUE(single.oneErrorLine()) << single.err;
    EXPECT_EQ(single.err.find('\x1b'), std::string::npos) << single.err;
}

// A reader of standard error that goes away (head -1) and a write past
// the size limit on files end the batch as an interrupt does: the named
// copies being written are removed; past the limit it says why.
TEST(BatchHostile, SigpipeAndFileSizeLimitEndTheBatchCleanly) {
    const std::string src = freshFolder("pipe");
    // The largest files go first: cut short, they fail one by one while
    // the other jobs write their copies.
    Bytes cut = ilbm(900, 600);
    cut.resize(cut.size() * 3 / 5);
    for (int i = 0; i < 60; ++i) {
        put(src + "/cut" + std::to_string(100 + i) + ".iff", cut);
        put(src + "/fine" + std::to_string(100 + i) + ".iff", ilbm(300, 200));
    }
    // More failure lines than a pipe holds (64 KiB), so that the batch is
    // still writing them when head has gone, however slow head is to go.
    Bytes small = ilbm(40, 30);
    small.resize(small.size() / 2);
    const std::string longName(180, 'n');
    for (int i = 0; i < 400; ++i) put(src + "/cut" + std::to_string(1000 + i) + longName + ".iff", small);
    // Named copies: unnamed files would leave nothing to find either way.
    ::setenv("ILBMTOOL_NO_UNNAMED_FILES", "1", 1);
    {
        const std::string out = freshFolder("pipe-out");
        const std::string status = ilbmtest::tempPath("pipe-status");
        const ToolRun run = runShell("{ ILBMTOOL convert -j 4 -o " + shellQuoted(out) + " " + shellQuoted(src) +
                                     " 2>&1; echo $? >" + shellQuoted(status) + "; } | head -1");
        std::ifstream in(status);
        int code = -1;
        in >> code;
        EXPECT_EQ(code, 128 + SIGPIPE) << run.out;
        EXPECT_EQ(copiesBelow(out), 0u);
        EXPECT_NE(run.out.find("cut1"), std::string::npos) << run.out;
    }
    {
        // Large outputs only: standard error is held to the limit too.
        const std::string big = freshFolder("fsize");
        for (int i = 0; i < 30; ++i) put(big + "/big" + std::to_string(100 + i) + ".iff", ilbm(600, 400));
        const std::string out = freshFolder("fsize-out");
        const ToolRun run = runShell("ulimit -c 0; ulimit -f 100; ILBMTOOL convert -j 4 -o " + shellQuoted(out) + " " +
                                     shellQuoted(big));
        EXPECT_EQ(run.status, 128 + SIGXFSZ) << run.err;
        EXPECT_NE(run.err.find("ilbmtool: a file reached the size limit on files (ulimit -f): stopped; the files "
                               "being made were removed"),
                  std::string::npos)
            << run.err;
        EXPECT_EQ(copiesBelow(out), 0u);
    }
    ::unsetenv("ILBMTOOL_NO_UNNAMED_FILES");
}

// On a full disk (a small tmpfs of a mount namespace of our own) every
// failure line names the input and the output and says the disk is full,
// for each output type.
TEST(BatchHostile, FullDiskNamesInputAndOutput) {
    if (runShell("unshare -rm sh -c 'mount -t tmpfs -o size=64k tmpfs /tmp' 2>/dev/null").status != 0)
        GTEST_SKIP() << "no mount namespace with a tmpfs here";
    const std::string src = freshFolder("full");
    put(src + "/a.iff", ilbm(300, 300));
    put(src + "/b.iff", ilbm(320, 300));
    fs::create_directories(src + "/images");
    ASSERT_EQ(runTool({"convert", src + "/a.iff", src + "/images/p.ppm"}).status, 0);
    const std::string mountPoint = freshFolder("full-disk");
    for (const std::string to : {"png", "ppm", "pam", "iff"}) {
        SCOPED_TRACE(to);
        const std::string input = to == "iff" ? src + "/images" : src;
        const ToolRun run = runShell("unshare -rm sh -c " +
                                     shellQuoted("mount -t tmpfs -o size=64k tmpfs " + shellQuoted(mountPoint) +
                                                 " && ILBMTOOL convert -q --to " + to + " -o " +
                                                 shellQuoted(mountPoint + "/out") + " " + shellQuoted(input)));
        EXPECT_EQ(run.status, 1) << run.err;
        std::size_t failures = 0;
        for (const std::string& line : linesOf(run.err)) {
            if (line.find(" failed;") != std::string::npos) continue;  // the summary
            ++failures;
            EXPECT_EQ(line.rfind("ilbmtool convert: " + input + "/", 0), 0u) << line;
            EXPECT_NE(line.find(mountPoint + "/out/"), std::string::npos) << line;
            EXPECT_NE(line.find("the disk is full"), std::string::npos) << line;
        }
        EXPECT_GE(failures, 1u) << run.err;
    }
}

// FIFOs and devices in a folder are told and counted as passed over, never
// opened; a folder that cannot be listed counts as failed.
TEST(BatchHostile, SpecialFilesAndUnlistableFoldersAreCounted) {
    const std::string src = freshFolder("special");
    put(src + "/a.iff", ilbm(4, 4));
    ASSERT_EQ(::mkfifo((src + "/pipe.iff").c_str(), 0644), 0);
    fs::create_symlink("/dev/null", src + "/null.iff");
    const std::string out = freshFolder("special-out");
    const ToolRun run = runToolWithin({"convert", "-o", out, src}, 20);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(hasLine(run.err, "ilbmtool convert: " + src + "/pipe.iff: a FIFO, passed over")) << run.err;
    EXPECT_TRUE(hasLine(run.err, "ilbmtool convert: " + src + "/null.iff: a device, passed over")) << run.err;
    EXPECT_TRUE(hasLine(run.err, "ilbmtool convert: 2 other files in the folders were passed over (not IFF files)"))
        << run.err;

    // Permission bits bind only without root: the batch runs as nobody.
    std::string prefix;
    if (::geteuid() == 0) {
        prefix = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
        if (runShell(prefix + "ILBMTOOL --version").status != 0) GTEST_SKIP() << "cannot run the tool unprivileged";
    }
    char pattern[] = "/tmp/ilbm-closed-XXXXXX";  // open to the user the batch runs as
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::string open = pattern;
    fs::create_directories(open + "/in/shut");
    put(open + "/in/b.iff", ilbm(4, 4));
    fs::permissions(open, fs::perms::all);
    fs::permissions(open + "/in", fs::perms::all);
    fs::permissions(open + "/in/b.iff", fs::perms::all);
    fs::permissions(open + "/in/shut", fs::perms::none);
    const ToolRun closed =
        runShell(prefix + "ILBMTOOL convert -r -o " + shellQuoted(open + "/out") + " " + shellQuoted(open + "/in"));
    fs::permissions(open + "/in/shut", fs::perms::owner_all);
    fs::remove_all(open);
    EXPECT_EQ(closed.status, 1) << closed.err;
    EXPECT_TRUE(hasLine(closed.err, "ilbmtool convert: " + open + "/in/shut: cannot list the folder: permission denied"))
        << closed.err;
    EXPECT_NE(closed.err.find("1 of 1 file converted (1 output), 1 failed"), std::string::npos) << closed.err;
}

// The small things of the command line: an empty -o is a usage error,
// --to takes its format in any case and names the outputs in lower case,
// and a dumb terminal gets no progress line.
TEST(BatchHostile, CommandLineDetails) {
    const std::string src = freshFolder("details");
    put(src + "/a.iff", ilbm(4, 4));
    const ToolRun empty = runTool({"convert", "-o", "", src});
    EXPECT_EQ(empty.status, 2) << empty.err;
    EXPECT_TRUE(empty.oneErrorLine()) << empty.err;

    const std::string out = freshFolder("details-out");
    EXPECT_EQ(runTool({"convert", "--to", "PNG", "-o", out, src}).status, 0);
    EXPECT_EQ(filesBelow(out), (std::set<std::string>{"a.png"}));

    if (std::system("command -v script >/dev/null 2>&1") != 0) GTEST_SKIP() << "no script(1) to give a terminal";
    // A batch that takes a few seconds at one job: one file under many names.
    put(src + "/p.iff", ilbm(500, 400));
    for (int i = 0; i < 60; ++i) fs::create_hard_link(src + "/p.iff", src + "/p" + std::to_string(i) + ".iff");
    for (const std::string term : {"xterm", "dumb"}) {
        const std::string dir = freshFolder("details-tty");
        const std::string line = "TERM=" + term + " ILBMTOOL convert -j 1 -o " + shellQuoted(dir) + " " + shellQuoted(src);
        const ToolRun run = runShell("script -qec " + shellQuoted(line) + " /dev/null");
        EXPECT_EQ(run.status, 0) << run.out;
        EXPECT_EQ(run.out.find(" files/s, ") != std::string::npos, term != "dumb") << run.out;
    }
}
