// ilbmtool --version: the project's version as the build sets it, on
// standard output, exit status 0.
#include <gtest/gtest.h>

#include <regex>

#include "tests/tool/tool_runner.h"

using namespace tooltest;

TEST(ToolVersion, PrintsTheProjectVersion) {
    const ToolRun run = runTool({"--version"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "ilbmtool " ILBM_PROJECT_VERSION "\n");
    EXPECT_TRUE(run.err.empty()) << run.err;
    EXPECT_TRUE(std::regex_match(std::string(ILBM_PROJECT_VERSION), std::regex("[0-9]+\\.[0-9]+\\.[0-9]+")));
}

TEST(ToolVersion, MainHelpNamesIt) {
    const ToolRun run = runTool({"--help"});
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.out.find("ilbmtool --version"), std::string::npos) << run.out;
}
