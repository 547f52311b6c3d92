// The subcommands. Each takes the arguments after its name and returns the
// exit status; failures are thrown as Failure or UsageError (failure.h).
#pragma once
#include <string>
#include <vector>

namespace ilbmtool {

int runInfo(int argc, char** argv);
int runPages(int argc, char** argv);
int runDelete(int argc, char** argv);
int runConvert(int argc, char** argv);
int runDemo(int argc, char** argv);

struct Arguments;
// convert -o DIR INPUT...: the arguments as convert parsed them.
int runBatch(const Arguments& args);

extern const char* const INFO_USAGE;
extern const char* const PAGES_USAGE;
extern const char* const DELETE_USAGE;
extern const char* const CONVERT_USAGE;
extern const char* const DEMO_USAGE;

// Shared by the commands and the demo.

// Files named on the command line, a folder standing for its regular files.
std::vector<std::string> expandFolders(const std::vector<std::string>& names);

// Prints what the module reports for every page of the files, as a table or
// as JSON; a file that cannot be described is reported on standard error.
// Returns the exit status.
int printInfo(const std::vector<std::string>& files, bool json);

}  // namespace ilbmtool
