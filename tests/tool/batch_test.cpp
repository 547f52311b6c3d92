// convert -o DIR: many files at once through the built binary. Outputs
// must be byte for byte those of the single-file form, failures its lines,
// and no output may be partial, shared by two inputs, or outside DIR.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <chrono>
#include <filesystem>
#include <optional>
#include <set>
#include <thread>

#include "tests/support/anim_builder.h"
#include "tests/support/test_host.h"
#include "tests/tool/tool_runner.h"

using namespace tooltest;
using ilbmtest::Image;
namespace fs = std::filesystem;

namespace {

Image picture(std::uint32_t width, std::uint32_t height, std::uint32_t planes, std::uint32_t seed) {
    Image image = ilbmtest::image(width, height, planes);
    for (std::size_t i = 0; i < image.pixels.size(); ++i) {
        const std::uint32_t v = (static_cast<std::uint32_t>(i) * 2654435761u + seed * 40503u) >> 5;
        image.pixels[i] = planes == 24 ? (v & 0xFFFFFF) : (v & ((1u << planes) - 1));
    }
    if (planes <= 8) {
        std::vector<Rgb> colours;
        for (std::uint32_t c = 0; c < (1u << planes); ++c)
            colours.push_back({static_cast<std::uint8_t>(c * 37 + seed), static_cast<std::uint8_t>(c * 11),
                               static_cast<std::uint8_t>(255 - c)});
        image.colors = colours;
    }
    image.compression = static_cast<std::uint8_t>(seed % 2);
    return image;
}

// Every file below `folder`, relative to it (hidden ones included).
std::set<std::string> filesBelow(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (!entry.is_directory()) names.insert(fs::relative(entry.path(), folder).string());
    return names;
}

// The line the single form prints for a failed conversion of `in`.
std::string singleFailure(const std::string& in, const std::string& out) {
    const ToolRun single = runTool({"convert", in, out});
    EXPECT_EQ(single.status, 1) << in << ": " << single.err;
    EXPECT_TRUE(single.oneErrorLine()) << single.err;
    return single.err;
}

bool hasLine(const std::string& text, const std::string& line) {
    return ("\n" + text).find("\n" + line) != std::string::npos;
}

// A runner prefix under which permission bits bind (the tests may run as
// root); nullopt when the tool cannot be run so (its build folder closed
// to others, no setpriv).
std::optional<std::string> asUnprivileged() {
    if (::geteuid() != 0) return "";
    const std::string prefix = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
    if (runShell(prefix + "ILBMTOOL --version").status != 0) return std::nullopt;
    return prefix;
}

}  // namespace

// Good, refused and unreadable files side by side: the good ones are
// converted exactly as one at a time, each failure is the single form's
// line, the summary counts them, and the exit status is 1.
TEST(Batch, GoodRefusedAndUnreadableFilesInOneFolder) {
    // Open to the unprivileged user the batch runs as.
    char pattern[] = "/tmp/ilbm-batch-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::string root = pattern;
    ::chmod(root.c_str(), 0777);
    const std::string src = root + "/src", out = root + "/out", single = root + "/single";
    fs::create_directories(src);
    fs::create_directories(single);
    put(src + "/mapped.iff", picture(33, 9, 5, 1).file());
    put(src + "/true.iff", picture(17, 12, 24, 2).file());
    put(src + "/pages.iff", ilbmtest::cat({picture(8, 4, 2, 3).file(), picture(9, 5, 3, 4).file()}));
    put(src + "/chunky.lbm", picture(10, 3, 8, 5).chunkyFile());
    put(src + "/anim.iff", ilbmtest::form("ANIM", {picture(4, 4, 1, 6).file()}));  // one frame
    put(src + "/sound.iff", ilbmtest::form("8SVX", {ilbmtest::chunk("VHDR", Bytes(20, 0))}));
    Bytes cut = picture(20, 20, 4, 7).file();
    cut.resize(cut.size() - 9);
    put(src + "/cut.iff", cut);
    const std::optional<std::string> runner = asUnprivileged();
    if (runner) {
        put(src + "/locked.iff", picture(6, 6, 3, 8).file());
        ::chmod((src + "/locked.iff").c_str(), 0);
    }
    fs::create_symlink(src + "/gone.iff", src + "/dangling.iff");
    put(src + "/notes.txt", Bytes{'h', 'i', '\n'});  // not an image: passed over
    for (const std::string& p : {src, single}) ::chmod(p.c_str(), 0777);

    const ToolRun batch = runShell(runner.value_or("") + "ILBMTOOL convert -o '" + out + "' --jobs 3 '" + src + "'");
    EXPECT_EQ(batch.status, 1) << batch.err;

    for (const std::string name : {"mapped", "true", "pages", "chunky", "anim"}) {
        const std::string in = src + "/" + name + (name == "chunky" ? ".lbm" : ".iff");
        const std::string reference = single + "/" + name + ".png";
        ASSERT_EQ(runTool({"convert", in, reference}).status, 0) << in;
        EXPECT_EQ(ilbmtest::readFile(out + "/" + name + ".png"), ilbmtest::readFile(reference)) << name;
    }
    EXPECT_EQ(filesBelow(out), (std::set<std::string>{"anim.png", "chunky.png", "mapped.png", "pages.png", "true.png"}));

    for (const std::string name : {"sound", "cut", "dangling"})
        EXPECT_TRUE(hasLine(batch.err, singleFailure(src + "/" + name + ".iff", single + "/x.png"))) << batch.err;
    if (runner) {
        EXPECT_TRUE(hasLine(batch.err, "ilbmtool convert: " + src + "/locked.iff: cannot open the file: permission denied\n"))
            << batch.err;
    }
    const std::string counts = runner ? "5 of 9 files converted (5 outputs), 4 failed" : "5 of 8 files converted (5 outputs), 3 failed";
    EXPECT_NE(batch.err.find(counts), std::string::npos) << batch.err;
    EXPECT_NE(batch.err.find("1 other file in the folders was passed over"), std::string::npos) << batch.err;
    EXPECT_EQ(batch.err.find('\r'), std::string::npos) << "no progress line off a terminal";
    fs::remove_all(root);
}

// --all-pages of an animation: every frame as the single form writes it,
// and, run again with some frames' files gone, only those are made (the
// frames before them decoded as their base, those after not at all), the
// others skipped as existing.
TEST(Batch, AllPagesOfAnAnimationEqualTheSingleFormAndSkipWhatExists) {
    Image first = picture(16, 3, 3, 7);
    std::vector<ilbmtest::AnimStep> steps;
    std::vector<std::uint32_t> pixels = first.pixels;
    for (std::uint32_t frame = 2; frame <= 7; ++frame) {
        pixels[(frame * 5) % pixels.size()] = frame;
        steps.push_back({pixels, 5, 0, 0, {}});
    }
    const std::string src = freshFolder("anim-src");
    put(src + "/walk.iff", ilbmtest::anim(ilbmtest::animFrames(first, steps)));
    const std::string single = freshFolder("anim-single"), out = freshFolder("anim-out");
    ASSERT_EQ(runTool({"convert", src + "/walk.iff", single + "/walk.png", "--all-pages"}).status, 0);
    const ToolRun all = runTool({"convert", "-o", out, "--all-pages", src});
    ASSERT_EQ(all.status, 0) << all.err;
    EXPECT_EQ(filesBelow(out), filesBelow(single));
    EXPECT_EQ(filesBelow(single).size(), 7u);
    for (const std::string& made : filesBelow(single))
        EXPECT_EQ(ilbmtest::readFile(out + "/" + made), ilbmtest::readFile(single + "/" + made)) << made;

    std::filesystem::remove(out + "/walk-3.png");
    std::filesystem::remove(out + "/walk-5.png");
    const ToolRun again = runTool({"convert", "-o", out, "--all-pages", src});
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(filesBelow(out), filesBelow(single));
    for (const std::string& made : filesBelow(single))
        EXPECT_EQ(ilbmtest::readFile(out + "/" + made), ilbmtest::readFile(single + "/" + made)) << made;
    EXPECT_TRUE(hasLine(again.err, "ilbmtool convert: " + out + "/walk-4.png exists: skipped (--force replaces it)"))
        << again.err;
    EXPECT_EQ(again.err.find("walk-3.png exists"), std::string::npos) << again.err;
}

// Every output form, every page and the save to ILBM give the bytes the
// single form gives for the same file.
TEST(Batch, OutputsEqualTheSingleForm) {
    const std::string src = freshFolder("same-src");
    put(src + "/a.iff", picture(31, 7, 3, 1).file());
    put(src + "/b.iff", picture(12, 12, 24, 2).file());
    put(src + "/grey.iff", [] {
        Image i = picture(9, 9, 8, 3);
        i.colors.reset();
        return i.file();
    }());
    put(src + "/pages.iff", ilbmtest::cat({picture(8, 4, 2, 3).file(), picture(9, 5, 8, 4).file(),
                                            picture(7, 3, 24, 5).file()}));
    struct Case {
        std::vector<std::string> options;
        std::string extension;
        bool allPages;
    };
    const Case cases[] = {{{}, ".png", false},
                          {{"--to", "pam"}, ".pam", false},
                          {{"--to", "ppm"}, ".ppm", false},
                          {{"--all-pages"}, ".png", true},
                          {{"--to", "pam", "--all-pages"}, ".pam", true}};
    for (const Case& c : cases) {
        const std::string out = freshFolder("same-out"), single = freshFolder("same-single");
        std::vector<std::string> args{"convert", "-o", out, src};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const ToolRun batch = runTool(args);
        ASSERT_EQ(batch.status, 0) << batch.err;
        std::set<std::string> expected;
        for (const std::string name : {"a", "b", "grey", "pages"}) {
            std::vector<std::string> one{"convert", src + "/" + name + ".iff", single + "/" + name + c.extension};
            if (c.allPages) one.push_back("--all-pages");
            ASSERT_EQ(runTool(one).status, 0) << name;
        }
        for (const std::string& made : filesBelow(single)) {
            expected.insert(made);
            EXPECT_EQ(ilbmtest::readFile(out + "/" + made), ilbmtest::readFile(single + "/" + made)) << made;
        }
        EXPECT_EQ(filesBelow(out), expected);
        EXPECT_EQ(expected.count(c.allPages ? "pages-3" + c.extension : "pages" + c.extension), 1u);
    }

    // Images to ILBM: a palette PNG, one of few colours, one quantised, one
    // at a depth asked for; the note on quantising as the single form's.
    const std::string images = freshFolder("same-images");
    std::vector<Rgb> few;
    for (std::uint32_t i = 0; i < 40 * 30; ++i) few.push_back({static_cast<std::uint8_t>(i % 5 * 50), 9, 200});
    writePng(images + "/few.png", 40, 30, PngKind::Rgb, few);
    writePng(images + "/many.png", 40, 30, PngKind::Rgb, manyColours(40, 30));
    writePng(images + "/indexed.png", 4, 2, PngKind::Indexed, {}, {{1, 2, 3}, {200, 100, 0}},
             {0, 1, 1, 0, 1, 1, 0, 0}, 8);
    for (const std::vector<std::string>& depth : {std::vector<std::string>{}, {"--depth", "4"}}) {
        const std::string out = freshFolder("iff-out"), single = freshFolder("iff-single");
        std::vector<std::string> args{"convert", "-o", out, "--to", "iff", images};
        args.insert(args.end(), depth.begin(), depth.end());
        const ToolRun batch = runTool(args);
        ASSERT_EQ(batch.status, 0) << batch.err;
        for (const std::string name : {"few", "many", "indexed"}) {
            std::vector<std::string> one{"convert", images + "/" + name + ".png", single + "/" + name + ".iff"};
            one.insert(one.end(), depth.begin(), depth.end());
            const ToolRun alone = runTool(one);
            ASSERT_EQ(alone.status, 0) << alone.err;
            EXPECT_EQ(ilbmtest::readFile(out + "/" + name + ".iff"), ilbmtest::readFile(single + "/" + name + ".iff"))
                << name;
            // The single form's note names its OUT; the batch's its output.
            std::string note = alone.err;
            for (auto at = note.find(single); at != std::string::npos; at = note.find(single)) note.replace(at, single.size(), out);
            if (!note.empty()) {
                EXPECT_TRUE(hasLine(batch.err, note)) << batch.err;
            }
        }
        EXPECT_EQ(filesBelow(out).size(), 3u);
    }
}

// --recursive keeps each file's place below DIR, does not follow a link
// to a folder, and never enters DIR itself when it lies inside an input.
TEST(Batch, RecursiveLayoutStaysInsideTheOutputFolder) {
    const std::string root = freshFolder("tree");
    const std::string src = root + "/src", outside = root + "/outside";
    put(src + "/top.iff", picture(5, 5, 2, 1).file());
    put(src + "/a/x.iff", picture(6, 5, 3, 2).file());
    put(src + "/a/b/y.ilbm", picture(7, 5, 4, 3).file());
    put(outside + "/z.iff", picture(8, 5, 1, 4).file());
    fs::create_symlink(outside, src + "/a/link");
    const std::string out = src + "/converted";  // inside the input
    const ToolRun first = runTool({"convert", "-r", "-o", out, src});
    ASSERT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(filesBelow(out), (std::set<std::string>{"top.png", "a/x.png", "a/b/y.png"}));
    EXPECT_TRUE(hasLine(first.err, "ilbmtool convert: " + src + "/a/link: a symbolic link to a folder, not followed"))
        << first.err;
    EXPECT_EQ(filesBelow(outside), (std::set<std::string>{"z.iff"}));

    // Without --recursive only the folder's own files, flat.
    const std::string flat = freshFolder("flat");
    const ToolRun second = runTool({"convert", "-o", flat, src, src + "/a"});
    ASSERT_EQ(second.status, 0) << second.err;
    EXPECT_EQ(filesBelow(flat), (std::set<std::string>{"top.png", "x.png"}));
    EXPECT_NE(second.err.find("not entered"), std::string::npos) << second.err;

    // A link planted inside DIR where an output folder belongs leads
    // nowhere: that file fails, the others are converted.
    const std::string planted = freshFolder("planted");
    fs::create_symlink(outside, planted + "/a");
    const ToolRun third = runTool({"convert", "-r", "-o", planted, src});
    EXPECT_EQ(third.status, 1) << third.err;
    EXPECT_EQ(filesBelow(outside), (std::set<std::string>{"z.iff"}));
    EXPECT_TRUE(fs::exists(planted + "/top.png"));
    EXPECT_NE(third.err.find(planted + "/a is not a folder"), std::string::npos) << third.err;
}

// Two inputs that would make one output: both are reported and neither is
// written, whether the names come from two folders or two extensions.
TEST(Batch, InputsThatWouldShareAnOutputMakeNone) {
    const std::string src = freshFolder("clash");
    put(src + "/one/x.iff", picture(5, 5, 2, 1).file());
    put(src + "/two/x.iff", picture(6, 5, 2, 2).file());
    put(src + "/two/y.iff", picture(7, 5, 2, 3).file());
    put(src + "/two/y.lbm", picture(8, 5, 2, 4).file());
    put(src + "/two/fine.iff", picture(9, 5, 2, 5).file());
    const std::string out = freshFolder("clash-out");
    const ToolRun run = runTool({"convert", "-o", out, src + "/one", src + "/two"});
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(filesBelow(out), (std::set<std::string>{"fine.png"}));
    for (const auto& [in, other, output] :
         {std::tuple{"one/x.iff", "two/x.iff", "x.png"}, {"two/x.iff", "one/x.iff", "x.png"},
          {"two/y.iff", "two/y.lbm", "y.png"}, {"two/y.lbm", "two/y.iff", "y.png"}})
        EXPECT_TRUE(hasLine(run.err, "ilbmtool convert: " + src + "/" + in + ": " + src + "/" + other +
                                         " would make the same output " + out + "/" + output +
                                         "; neither was converted"))
            << run.err;
    // With --recursive the two folders keep apart, and only y clashes.
    const std::string tree = freshFolder("clash-tree");
    EXPECT_EQ(runTool({"convert", "-r", "-o", tree, src}).status, 1);
    EXPECT_EQ(filesBelow(tree), (std::set<std::string>{"one/x.png", "two/x.png", "two/fine.png"}));
}

// An existing output is left with a note unless --force, which replaces
// it (a symbolic link standing there is replaced, not followed).
TEST(Batch, ExistingOutputsAreSkippedUnlessForced) {
    const std::string src = freshFolder("skip");
    put(src + "/a.iff", picture(10, 4, 3, 1).file());
    put(src + "/b.iff", picture(11, 4, 3, 2).file());
    const std::string out = freshFolder("skip-out"), single = freshFolder("skip-single");
    ASSERT_EQ(runTool({"convert", src + "/a.iff", single + "/a.png"}).status, 0);
    const std::string elsewhere = ilbmtest::writeTemp({'k', 'e', 'e', 'p'}, "elsewhere");
    ilbmtest::writeBytes(out + "/a.png", {'o', 'l', 'd'});
    fs::create_symlink(elsewhere, out + "/b.png");

    const ToolRun kept = runTool({"convert", "-o", out, src});
    EXPECT_EQ(kept.status, 0) << kept.err;
    EXPECT_EQ(ilbmtest::readFile(out + "/a.png"), (Bytes{'o', 'l', 'd'}));
    EXPECT_TRUE(hasLine(kept.err, "ilbmtool convert: " + out + "/a.png exists: skipped (--force replaces it)"))
        << kept.err;
    EXPECT_NE(kept.err.find("0 of 2 files converted (0 outputs), 0 failed, 2 outputs skipped"), std::string::npos)
        << kept.err;

    const ToolRun forced = runTool({"convert", "-o", out, "--force", src});
    EXPECT_EQ(forced.status, 0) << forced.err;
    EXPECT_EQ(ilbmtest::readFile(out + "/a.png"), ilbmtest::readFile(single + "/a.png"));
    EXPECT_FALSE(fs::is_symlink(out + "/b.png"));
    EXPECT_EQ(ilbmtest::readFile(elsewhere), (Bytes{'k', 'e', 'e', 'p'}));
    EXPECT_EQ(filesBelow(out), (std::set<std::string>{"a.png", "b.png"}));
}

// What exists is found folder by folder: a name that stands in one output
// folder is skipped there and written in another, and a subfolder made by
// the batch itself holds nothing to skip.
TEST(Batch, ExistingOutputsAreFoundInTheirOwnFolder) {
    const std::string src = freshFolder("skip-tree");
    for (const char* name : {"/a.iff", "/x/a.iff", "/x/b.iff", "/y/a.iff"})
        put(src + name, picture(9, 3, 2, 3).file());
    const std::string out = freshFolder("skip-tree-out");
    fs::create_directories(out + "/x");
    ilbmtest::writeBytes(out + "/x/a.png", {'o', 'l', 'd'});  // only in x
    ilbmtest::writeBytes(out + "/b.png", {'o', 'l', 'd'});    // only at the top

    const ToolRun run = runTool({"convert", "-o", out, "--recursive", src});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(ilbmtest::readFile(out + "/x/a.png"), (Bytes{'o', 'l', 'd'}));
    EXPECT_TRUE(hasLine(run.err, "ilbmtool convert: " + out + "/x/a.png exists: skipped (--force replaces it)"))
        << run.err;
    EXPECT_EQ(filesBelow(out), (std::set<std::string>{"a.png", "b.png", "x/a.png", "x/b.png", "y/a.png"}));
    for (const char* made : {"/a.png", "/x/b.png", "/y/a.png"})
        EXPECT_NE(ilbmtest::readFile(out + made), (Bytes{'o', 'l', 'd'})) << made;
    EXPECT_EQ(ilbmtest::readFile(out + "/b.png"), (Bytes{'o', 'l', 'd'}));
    EXPECT_NE(run.err.find("3 of 4 files converted (3 outputs), 0 failed, 1 output skipped as it exists"), std::string::npos)
        << run.err;
}

// A batch stopped in the middle: every output there is whole. Unnamed
// files leave nothing else even after SIGKILL; named temporary copies (as
// on file systems without unnamed files) are removed on SIGTERM, and after
// SIGKILL only they, hidden, may stay.
TEST(Batch, StoppedBatchLeavesOnlyWholeOutputs) {
    const std::string src = freshFolder("kill");
    constexpr int kFiles = 120;
    const Image big = picture(400, 300, 24, 9);
    for (int i = 0; i < kFiles; ++i) put(src + "/f" + std::to_string(1000 + i) + ".iff", big.file());
    const std::string reference = ilbmtest::tempPath("reference.png");
    ASSERT_EQ(runTool({"convert", src + "/f1000.iff", reference}).status, 0);
    const Bytes whole = ilbmtest::readFile(reference);

    struct Case {
        bool named;
        int signal;
    };
    for (const Case c : {Case{false, SIGKILL}, Case{true, SIGTERM}, Case{true, SIGKILL}}) {
        SCOPED_TRACE(std::string(c.named ? "named copies, " : "unnamed files, ") + strsignal(c.signal));
        if (c.named) ::setenv("ILBMTOOL_NO_UNNAMED_FILES", "1", 1);
        const std::string out = freshFolder("kill-out");
        const int pid = spawnTool({"convert", "-o", out, "--jobs", "4", src});
        ::unsetenv("ILBMTOOL_NO_UNNAMED_FILES");
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        std::size_t seen = 0;
        while (seen < 8 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            std::error_code ec;
            seen = 0;
            for (auto it = fs::directory_iterator(out, ec); !ec && it != fs::directory_iterator(); it.increment(ec))
                seen += it->path().filename().string()[0] != '.';
        }
        ::kill(pid, c.signal);
        const int status = waitTool(pid);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the batch ended before the signal";
        std::size_t outputs = 0, copies = 0;
        for (const std::string& name : filesBelow(out)) {
            if (name[0] == '.') {
                ++copies;
                EXPECT_NE(name.find(".png.ilbmtool-"), std::string::npos) << name;
                continue;
            }
            ++outputs;
            EXPECT_EQ(ilbmtest::readFile(out + "/" + name), whole) << name;
        }
        EXPECT_GE(outputs, 8u);
        EXPECT_LT(outputs, static_cast<std::size_t>(kFiles)) << "the signal fell after the batch";
        if (!(c.named && c.signal == SIGKILL)) {
            EXPECT_EQ(copies, 0u) << "a temporary file was left";
        }
    }
}

// On a terminal (script(1) gives the batch one) a line shows the files
// done, the rate and the time left; --quiet draws none.
TEST(Batch, ProgressLineOnlyOnATerminal) {
    if (std::system("command -v script >/dev/null 2>&1") != 0) GTEST_SKIP() << "no script(1) to give a terminal";
    const std::string src = freshFolder("progress");
    // Enough to take a few seconds at one job: one file under many names.
    constexpr int kFiles = 60;
    put(src + "/p0.iff", picture(500, 400, 24, 3).file());
    for (int i = 1; i < kFiles; ++i) fs::create_hard_link(src + "/p0.iff", src + "/p" + std::to_string(i) + ".iff");
    for (const bool quiet : {false, true}) {
        const std::string out = freshFolder("progress-out");
        const std::string line = "ILBMTOOL convert -o '" + out + "' --jobs 1 " + (quiet ? "--quiet " : "") + "'" + src + "'";
        std::string quoted;
        for (const char c : line) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
        const ToolRun run = runShell("script -qec '" + quoted + "' /dev/null");
        EXPECT_EQ(run.status, 0) << run.out;
        EXPECT_EQ(filesBelow(out).size(), static_cast<std::size_t>(kFiles));
        const bool drawn = run.out.find("/" + std::to_string(kFiles) + "] ") != std::string::npos &&
                           run.out.find(" files/s, ") != std::string::npos && run.out.find(" s left") != std::string::npos;
        EXPECT_EQ(drawn, !quiet) << run.out;
    }
}

// 0 when all went well, 1 when any file failed, 2 for a wrong command
// line (one line that says what is wrong, and nothing converted).
TEST(Batch, ExitStatusTellsHowItWent) {
    const std::string src = freshFolder("status");
    put(src + "/a.iff", picture(5, 5, 2, 1).file());
    const std::string image = src + "/b.png";
    writePng(image, 2, 2, PngKind::Rgb, {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {1, 1, 1}});
    const std::string out = freshFolder("status-out");
    EXPECT_EQ(runTool({"convert", "-o", out, "--quiet", src + "/a.iff"}).status, 0);
    const ToolRun quiet = runTool({"convert", "-qo", out + "/q", "-j", "2", src + "/a.iff"});
    EXPECT_EQ(quiet.status, 0);
    EXPECT_EQ(quiet.err, "");
    const ToolRun failed = runTool({"convert", "-o", out + "/f", src + "/a.iff", image, src + "/missing.iff"});
    EXPECT_EQ(failed.status, 1) << failed.err;
    EXPECT_TRUE(hasLine(failed.err, "ilbmtool convert: " + image +
                                        " is already a PNG or netpbm image; --to iff saves images as ILBM"))
        << failed.err;
    EXPECT_TRUE(hasLine(failed.err, singleFailure(src + "/missing.iff", out + "/x.png"))) << failed.err;
    EXPECT_TRUE(fs::exists(out + "/f/a.png"));

    const std::vector<std::vector<std::string>> wrong = {
        {"convert", "-o"},
        {"convert", "-o", out},
        {"convert", "-o", out, "--to", "gif", src},
        {"convert", "-o", out, "--jobs", "0", src},
        {"convert", "-o", out, "--jobs", "many", src},
        {"convert", "-o", out, "--page", "2", src},
        {"convert", "-o", out, "--format", "png", src},
        {"convert", "-o", out, "--depth", "4", src},
        {"convert", "-o", out, "--to", "iff", "--all-pages", src},
        {"convert", "-o", out, "-"},
        {"convert", "-o", out, "-x", src},
        {"convert", "--jobs", "2", src + "/a.iff", out + "/a.png"},
        {"convert", "--recursive", src + "/a.iff", out + "/a.png"},
    };
    for (const auto& args : wrong) {
        const std::string out2 = freshFolder("status-wrong");
        std::vector<std::string> line = args;
        for (auto& a : line)
            if (a == out) a = out2;
        const ToolRun run = runTool(line);
        EXPECT_EQ(run.status, 2) << line.back() << ": " << run.err;
        EXPECT_TRUE(run.oneErrorLine()) << run.err;
        EXPECT_TRUE(filesBelow(out2).empty()) << run.err;
    }
}
