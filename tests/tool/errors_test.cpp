// Every documented failure of the tool: a non-zero exit status and one line
// on standard error that says what is wrong, never a bare module code.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>

#include "tests/support/rgfx_builder.h"
#include "tests/support/test_host.h"
#include "tests/tool/tool_runner.h"

using namespace tooltest;

namespace {

struct Fixtures {
    std::string threePages, single, text, smallPng, widePng, folder;
};

const Fixtures& fixtures() {
    static const Fixtures f = [] {
        Fixtures x;
        std::vector<Bytes> members;
        for (std::uint32_t p = 0; p < 3; ++p) members.push_back(ilbmtest::image(8, 2, 1).file());
        x.threePages = ilbmtest::writeTemp(ilbmtest::cat(members), "three.iff");
        x.single = ilbmtest::writeTemp(ilbmtest::image(8, 2, 1).file(), "single.iff");
        const std::string words = "this is not an image\n";
        x.text = ilbmtest::writeTemp(Bytes(words.begin(), words.end()), "notes.txt");
        x.smallPng = ilbmtest::tempPath("small.png");
        writePng(x.smallPng, 4, 4, PngKind::Rgb, manyColours(4, 4));
        // One pixel wider than an ILBM image can be.
        x.widePng = ilbmtest::tempPath("wide.png");
        writePng(x.widePng, 65536, 1, PngKind::Indexed, {}, {{0, 0, 0}, {255, 255, 255}},
                 std::vector<std::uint8_t>(65536, 1), 1);
        x.folder = std::filesystem::path(x.single).parent_path().string();
        return x;
    }();
    return f;
}

struct ErrorCase {
    const char* name;
    std::function<std::vector<std::string>()> args;
    int status;
    const char* says;  // a regular expression the message must match
};

void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.name; }

class ToolErrors : public ::testing::TestWithParam<ErrorCase> {};

const std::string kMissingFolder = "/nonexistent-ilbmtool-folder";

}  // namespace

TEST_P(ToolErrors, ExitNonZeroWithOneReadableLine) {
    const ErrorCase& c = GetParam();
    const ToolRun run = runTool(c.args());
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_TRUE(run.oneErrorLine()) << "standard error:\n" << run.err;
    EXPECT_TRUE(std::regex_search(run.err, std::regex(c.says))) << "standard error: " << run.err;
    // Words, not a bare code of the module.
    EXPECT_FALSE(std::regex_search(run.err, std::regex("-[0-9]+\\b"))) << run.err;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ToolErrors,
    ::testing::Values(
        ErrorCase{"MissingFileInfo", [] { return std::vector<std::string>{"info", "/no/such/file.iff"}; }, 1,
                  "file\\.iff: cannot open the file: it does not exist"},
        ErrorCase{"MissingFileConvert",
                  [] { return std::vector<std::string>{"convert", "/no/such/file.iff", "out.png"}; }, 1,
                  "file\\.iff: cannot open the file"},
        ErrorCase{"NotIlbm", [] { return std::vector<std::string>{"convert", fixtures().text, "x.png"}; }, 1,
                  "notes\\.txt is not an IFF file: it starts with neither FORM, CAT nor LIST"},
        // Refused as a whole by the module; the words say what the file is.
        ErrorCase{"OtherIffForm",
                  [] {
                      const std::string f = ilbmtest::writeTemp(
                          ilbmtest::form("8SVX", {ilbmtest::chunk("VHDR", Bytes(20, 0))}), "sound.iff");
                      return std::vector<std::string>{"info", f};
                  },
                  1, "sound\\.iff is an IFF form of type \"8SVX\" \\(a sound sample\\), which the module does not read"},
        ErrorCase{"DeleteFromACatHoldingAList",
                  [] {
                      Bytes list;
                      ilbmtest::appendId(list, "ILBM");
                      ilbmtest::append(list, ilbmtest::image(8, 2, 1).file());
                      const Bytes file = ilbmtest::cat({ilbmtest::image(8, 2, 1).file(), ilbmtest::chunk("LIST", list)});
                      return std::vector<std::string>{"delete", ilbmtest::writeTemp(file, "listed.iff"), "1"};
                  },
                  1, "listed\\.iff holds a LIST group among its pages: the module reads its pages, but adds and "
                     "deletes pages only in a multi-page file without LIST groups"},
        ErrorCase{"ColourMapWithoutAPicture",
                  [] {
                      const Bytes file = ilbmtest::form("ILBM", {ilbmtest::cmap(std::vector<ilbmtest::Rgb>(16, {1, 2, 3}))});
                      return std::vector<std::string>{"info", ilbmtest::writeTemp(file, "palette.iff")};
                  },
                  1, "palette\\.iff holds a colour map and no picture"},
        ErrorCase{"ColourMapAndHeaderWithoutAPicture",
                  [] {
                      const Bytes file = ilbmtest::form(
                          "ILBM", {ilbmtest::bmhd(4, 2, 4), ilbmtest::cmap(std::vector<ilbmtest::Rgb>(16, {1, 2, 3}))});
                      return std::vector<std::string>{"convert", ilbmtest::writeTemp(file, "palette2.iff"), "x.png"};
                  },
                  1, "palette2\\.iff holds a colour map and no picture"},
        ErrorCase{"ShortTvdcTable",
                  [] {
                      const Bytes file = ilbmtest::form(
                          "DEEP", {ilbmtest::chunk("DGBL", Bytes{0, 2, 0, 1, 0, 5, 1, 1}),
                                   ilbmtest::chunk("DPEL", Bytes{0, 0, 0, 3, 0, 1, 0, 8, 0, 2, 0, 8, 0, 3, 0, 8}),
                                   ilbmtest::chunk("TVDC", Bytes(10, 0)), ilbmtest::chunk("DBOD", Bytes(6, 0))});
                      return std::vector<std::string>{"info", ilbmtest::writeTemp(file, "table.deep")};
                  },
                  1, "table\\.deep has a TVDC table of 10 bytes: it holds 16 values of 2 bytes each"},
        ErrorCase{"PropGroup",
                  [] {
                      Bytes prop = ilbmtest::cat({ilbmtest::image(8, 2, 1).file()});
                      std::copy_n("PROP", 4, prop.begin());
                      return std::vector<std::string>{"info", ilbmtest::writeTemp(prop, "prop.iff")};
                  },
                  1, "prop\\.iff is an IFF PROP group \\(properties shared by the images of a LIST\\)"},
        ErrorCase{"CutShort",
                  [] {
                      Bytes whole = ilbmtest::image(8, 2, 1).file();
                      whole.resize(whole.size() - 3);
                      return std::vector<std::string>{"convert", ilbmtest::writeTemp(whole, "cut.iff"), "x.png"};
                  },
                  1, "cut\\.iff is cut short: its length field gives [0-9]+ bytes, but the file holds [0-9]+"},
        ErrorCase{"BytesAfterTheEnd",
                  [] {
                      Bytes whole = ilbmtest::image(8, 2, 1).file();
                      whole.insert(whole.end(), {0, 0, 0, 0});
                      return std::vector<std::string>{"info", ilbmtest::writeTemp(whole, "tail.iff")};
                  },
                  1, "tail\\.iff has 4 bytes after the end its length field gives"},
        ErrorCase{"DamagedInsideWithTheRightLength",
                  [] {
                      // A BMHD too short for its fields, in a file whose length field is right.
                      const Bytes file = ilbmtest::form(
                          "ILBM", {ilbmtest::chunk("BMHD", Bytes(10, 0)), ilbmtest::chunk("BODY", Bytes(2, 0))});
                      return std::vector<std::string>{"info", ilbmtest::writeTemp(file, "inside.iff")};
                  },
                  1, "inside\\.iff is damaged inside: a chunk or member header does not fit"},
        ErrorCase{"DamagedAnimation",
                  [] {
                      // A second frame with neither ANHD nor BODY.
                      const Bytes second = ilbmtest::form("ILBM", {ilbmtest::chunk("DLTA", Bytes(64, 0))});
                      const Bytes file = ilbmtest::form("ANIM", {ilbmtest::image(8, 2, 1).file(), second});
                      return std::vector<std::string>{"convert", "--page", "2",
                                                      ilbmtest::writeTemp(file, "frames.anim"),
                                                      ilbmtest::tempPath("frame2.png")};
                  },
                  1, "frames\\.anim: frame 2 cannot be decoded: its delta \\(DLTA\\), ANHD or BODY, or that of a "
                     "frame it is built on, is damaged"},
        ErrorCase{"AnimationWithoutFrames",
                  [] {
                      const Bytes file = ilbmtest::form("ANIM", {});
                      return std::vector<std::string>{"info", ilbmtest::writeTemp(file, "empty.anim")};
                  },
                  1, "empty\\.anim is an animation without frames"},
        ErrorCase{"DamagedDeep",
                  [] {
                      // A DPEL too short for its element count.
                      const Bytes file = ilbmtest::form(
                          "DEEP", {ilbmtest::chunk("DGBL", Bytes{0, 2, 0, 2, 0, 0, 1, 1}),
                                   ilbmtest::chunk("DPEL", Bytes{0, 0, 0, 3, 0, 1}),
                                   ilbmtest::chunk("DBOD", Bytes(12, 0))});
                      return std::vector<std::string>{"info", ilbmtest::writeTemp(file, "damaged.deep")};
                  },
                  1, "damaged\\.deep is damaged inside: a chunk header does not fit in the group that holds it, "
                     "or the DGBL or DPEL header is missing or cut short"},
        ErrorCase{"RgfxOfPlanarBytes",
                  [] {
                      ilbmtest::RgfxImage img;
                      img.width = 8;
                      img.height = 1;
                      img.bitmapType = 0;
                      img.pixels = Bytes(8, 0);
                      return std::vector<std::string>{"info", ilbmtest::writeTemp(img.file(), "planar.rgfx")};
                  },
                  1, "planar\\.rgfx uses a FORM RGFX layout the module does not read: it reads chunky pixels"},
        ErrorCase{"RgfxPackedWithXpk",
                  [] {
                      ilbmtest::RgfxImage img;
                      img.width = 2;
                      img.height = 1;
                      img.compression = 1;
                      img.pixels = Bytes(7, 0);
                      return std::vector<std::string>{"convert", ilbmtest::writeTemp(img.file(), "xpk.rgfx"),
                                                      ilbmtest::tempPath("xpk.png")};
                  },
                  1, "xpk\\.rgfx uses a compression the module does not know: of FORM RGFX it reads uncompressed"},
        ErrorCase{"RgfxWithoutItsHeader",
                  [] {
                      const Bytes file = ilbmtest::form("RGFX", {ilbmtest::chunk("RBOD", Bytes(4, 0))});
                      return std::vector<std::string>{"info", ilbmtest::writeTemp(file, "headless.rgfx")};
                  },
                  1, "headless\\.rgfx is damaged inside: a chunk header does not fit in the group that holds it, "
                     "the RGHD header is missing"},
        ErrorCase{"VerticalRunsWithAPlaneMissing",
                  [] {
                      Bytes vdat;
                      ilbmtest::appendBe16(vdat, 3);
                      ilbmtest::append(vdat, {0x04, 0xFF, 0x00});  // one word four times
                      const Bytes file = ilbmtest::form(
                          "ILBM", {ilbmtest::bmhd(16, 4, 2, 0, 2), ilbmtest::chunk("BODY", ilbmtest::chunk("VDAT", vdat))});
                      return std::vector<std::string>{"convert", ilbmtest::writeTemp(file, "atari.iff"), "x.png"};
                  },
                  1, "atari\\.iff has 1 VDAT chunk for its 2 planes: its compression 2 \\(vertical run-length\\) "
                     "stores each plane in a VDAT chunk of its own"},
        ErrorCase{"DeepOfElementsNotRead",
                  [] {
                      // Red given twice, no blue.
                      const Bytes file = ilbmtest::form(
                          "DEEP", {ilbmtest::chunk("DGBL", Bytes{0, 2, 0, 2, 0, 0, 1, 1}),
                                   ilbmtest::chunk("DPEL", Bytes{0, 0, 0, 3, 0, 1, 0, 8, 0, 2, 0, 8, 0, 1, 0, 8}),
                                   ilbmtest::chunk("DBOD", Bytes(12, 0))});
                      return std::vector<std::string>{"convert", ilbmtest::writeTemp(file, "twice.deep"), "x.png"};
                  },
                  1, "twice\\.deep uses a FORM DEEP layout the module does not read: it reads 3 or 4 elements"},
        ErrorCase{"PageThatDoesNotExist",
                  [] {
                      return std::vector<std::string>{"convert", fixtures().threePages,
                                                      ilbmtest::tempPath("p.png"), "--page", "4"};
                  },
                  1, "page 4 does not exist: the file has 3 pages"},
        ErrorCase{"PageOfASingleImage",
                  [] { return std::vector<std::string>{"convert", fixtures().single, "-", "--page", "2"}; }, 1,
                  "page 2 does not exist: the file has 1 page\n"},
        ErrorCase{"UnwritableImageOutput",
                  [] { return std::vector<std::string>{"convert", fixtures().single, kMissingFolder + "/x.png"}; },
                  1, "x\\.png: cannot create or write the file: the folder /nonexistent-ilbmtool-folder does not exist"},
        ErrorCase{"OutputThatIsAFolder",
                  [] { return std::vector<std::string>{"convert", fixtures().single, fixtures().folder + "/"}; },
                  2, "cannot tell the output format"},
        ErrorCase{"UnwritableIlbmOutput",
                  [] { return std::vector<std::string>{"convert", fixtures().smallPng, kMissingFolder + "/x.iff"}; },
                  1, "x\\.iff: cannot create or write the file: the folder /nonexistent-ilbmtool-folder does not exist"},
        ErrorCase{"PngTooLargeForTheModule",
                  [] { return std::vector<std::string>{"convert", fixtures().widePng, ilbmtest::tempPath("w.iff")}; },
                  1, "the image is 65536 x 1 pixels; an ILBM image holds at most 65535 x 65535"},
        ErrorCase{"AppendToASingleImage",
                  [] { return std::vector<std::string>{"convert", fixtures().smallPng, fixtures().single, "--append"}; },
                  1, "single\\.iff is not a multi-page \\(CAT\\) file"},
        ErrorCase{"ReplaceBeyondTheLastPage",
                  [] {
                      return std::vector<std::string>{"convert", fixtures().smallPng, fixtures().threePages,
                                                      "--replace", "4"};
                  },
                  1, "page 4 does not exist: the file has 3 pages"},
        ErrorCase{"DeleteBeyondTheLastPage",
                  [] { return std::vector<std::string>{"delete", fixtures().threePages, "4"}; }, 1,
                  "page 4 does not exist: the file has 3 pages"},
        ErrorCase{"DeleteFromASingleImage",
                  [] { return std::vector<std::string>{"delete", fixtures().single, "1"}; }, 1,
                  "is not a multi-page \\(CAT\\) file: only pages of a multi-page file can be deleted"},
        ErrorCase{"DeleteTheOnlyPage",
                  [] {
                      const std::string one = ilbmtest::writeTemp(ilbmtest::cat({ilbmtest::image(8, 2, 1).file()}),
                                                                  "one.iff");
                      return std::vector<std::string>{"delete", one, "1"};
                  },
                  1, "page 1 is the file's only page"},
        ErrorCase{"DeleteFromAMissingFile", [] { return std::vector<std::string>{"delete", "/no/such.iff", "1"}; },
                  1, "cannot open or write the file"},
        ErrorCase{"UnknownCommand", [] { return std::vector<std::string>{"paint"}; }, 2, "unknown command 'paint'"},
        ErrorCase{"UnknownOption", [] { return std::vector<std::string>{"info", "--colour", "x"}; }, 2,
                  "unknown option '--colour'"},
        ErrorCase{"PageZero",
                  [] { return std::vector<std::string>{"convert", fixtures().single, "x.png", "--page", "0"}; }, 2,
                  "--page must be a whole number from 1"},
        ErrorCase{"DepthOutOfRange",
                  [] { return std::vector<std::string>{"convert", fixtures().smallPng, "x.iff", "--depth", "12"}; },
                  2, "--depth must be 1 to 8 or 24"},
        ErrorCase{"UnknownOutputFormat",
                  [] { return std::vector<std::string>{"convert", fixtures().single, "x.jpg"}; }, 2,
                  "end it in \\.png, \\.pam or \\.ppm"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ToolErrors, ARefusedSaveLeavesNoFileAndChangesNoPages) {
    const std::string target = ilbmtest::tempPath("never.iff");
    EXPECT_EQ(runTool({"convert", fixtures().widePng, target}).status, 1);
    EXPECT_FALSE(std::filesystem::exists(target));
    const Bytes before = ilbmtest::readFile(fixtures().threePages);
    EXPECT_EQ(runTool({"delete", fixtures().threePages, "4"}).status, 1);
    EXPECT_EQ(runTool({"convert", fixtures().smallPng, fixtures().threePages, "--insert", "5"}).status, 1);
    EXPECT_EQ(ilbmtest::readFile(fixtures().threePages), before);
}

// A multi-page file missing its final pad byte reads whole, but pages are
// neither added to it nor deleted from it (a page appended after it would
// start at an odd offset); the words say so, and the file stays as it was.
TEST(ToolErrors, AMultiPageFileMissingItsFinalPadByteReadsButIsNotEdited) {
    Bytes oddPage;
    ilbmtest::appendId(oddPage, "ILBM");
    ilbmtest::append(oddPage, ilbmtest::image(8, 2, 1).chunks());
    ilbmtest::append(oddPage, ilbmtest::chunk("ANNO", {'x'}, false));
    Bytes members;
    ilbmtest::appendId(members, "ILBM");
    ilbmtest::append(members, ilbmtest::image(16, 3, 2).file());
    ilbmtest::append(members, ilbmtest::chunk("FORM", oddPage, false));
    const Bytes file = ilbmtest::chunk("CAT ", members, false);
    ASSERT_EQ(file.size() % 2, 1u);
    const std::string path = ilbmtest::writeTemp(file, "nopad.iff");

    const ToolRun pages = runTool({"pages", path});
    EXPECT_EQ(pages.status, 0) << pages.err;
    const ToolRun last = runTool({"convert", path, ilbmtest::tempPath("nopad2.png"), "--page", "2"});
    EXPECT_EQ(last.status, 0) << last.err;
    for (const std::vector<std::string>& edit : {std::vector<std::string>{"delete", path, "2"},
                                                 std::vector<std::string>{"convert", fixtures().smallPng, path, "--append"}}) {
        const ToolRun run = runTool(edit);
        EXPECT_EQ(run.status, 1) << edit[0];
        EXPECT_TRUE(run.oneErrorLine()) << run.err;
        EXPECT_TRUE(std::regex_search(run.err, std::regex("nopad\\.iff lacks its final pad byte: the module reads such a "
                                                          "file, but adds and deletes pages only in a whole one")))
            << run.err;
        EXPECT_EQ(ilbmtest::readFile(path), file);
    }
    Bytes whole = file;
    whole.push_back(0);
    const std::string padded = ilbmtest::writeTemp(whole, "padded.iff");
    EXPECT_EQ(runTool({"delete", padded, "2"}).status, 0);
    // A single image missing its pad byte is no multi-page file, and is told so.
    const std::string single = ilbmtest::writeTemp(ilbmtest::chunk("FORM", oddPage, false), "single.iff");
    const ToolRun deleteSingle = runTool({"delete", single, "1"});
    EXPECT_EQ(deleteSingle.status, 1);
    EXPECT_TRUE(std::regex_search(deleteSingle.err, std::regex("is not a multi-page \\(CAT\\) file"))) << deleteSingle.err;
}

TEST(ToolHelp, EveryCommandExplainsItself) {
    for (const char* command : {"info", "pages", "convert", "delete", "demo"}) {
        const ToolRun run = runTool({command, "--help"});
        EXPECT_EQ(run.status, 0) << command;
        EXPECT_EQ(run.out.rfind(std::string("usage: ilbmtool ") + command, 0), 0u) << run.out;
        EXPECT_TRUE(run.err.empty()) << run.err;
    }
    const ToolRun top = runTool({"--help"});
    EXPECT_EQ(top.status, 0);
    for (const char* command : {"info FILE", "pages FILE", "convert IN OUT", "delete FILE N", "demo"})
        EXPECT_NE(top.out.find(command), std::string::npos) << command;
    const ToolRun none = runTool({});
    EXPECT_EQ(none.status, 2);
    EXPECT_NE(none.err.find("usage: ilbmtool"), std::string::npos);
}

TEST(ToolDemo, RoundTripsItsOwnSamples) {
    const std::string folder = ilbmtest::tempPath("demo");
    std::vector<std::string> args = {"demo", folder};
    if (std::filesystem::is_directory(corpusDir())) args.insert(args.end(), {"--ham", corpusDir()});
    const ToolRun run = runTool(args);
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    for (const char* file : {"colour-mapped.png", "grey.png", "true-colour.png", "pages-1.png", "pages-2.png",
                             "pages-3.png"}) {
        EXPECT_TRUE(readPng(folder + "/png/" + file).ok) << file;
        EXPECT_NE(run.out.find(std::string(file) + "  ") , std::string::npos) << file;
    }
    EXPECT_EQ(run.out.find("DIFFERS"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("every pixel as in samples/page-2.png"), std::string::npos) << run.out;
}
