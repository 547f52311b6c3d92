// A small parser for one subcommand's arguments: long options with or
// without a value ("--page 3", "--page=3"), a one-letter form where an
// option has one ("-o DIR", "-oDIR", "-rf"), "-h", "--" and "-" as a name.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace ilbmtool {

struct KnownOption {
    const char* name;  // without the leading "--"
    bool takesValue;
    char letter = 0;   // the one-letter form ("-o"), 0 for none
};

struct Arguments {
    std::vector<std::string> positional;
    std::map<std::string, std::string> options;  // a flag maps to ""
    bool help = false;

    bool has(const std::string& name) const { return options.count(name) != 0; }
    std::optional<std::string> value(const std::string& name) const;
};

// Throws UsageError naming the command for an unknown option or a missing
// value. Options are kept under their long names, whichever form was used.
// `text` with its ASCII letters in lower case: option values and file
// extensions are matched in any case.
std::string lowerCase(std::string text);

Arguments parseArguments(const char* command, int argc, char** argv, std::initializer_list<KnownOption> known);

// A whole number from 1 to `maximum`; `what` names it in the message.
std::uint32_t parsePositive(const std::string& text, const std::string& what,
                            std::uint32_t maximum = 0x7FFFFFFF);

}  // namespace ilbmtool
