#include "tool/base/arguments.h"

#include <algorithm>
#include <cctype>

#include <charconv>

#include "tool/base/failure.h"

namespace ilbmtool {

std::string lowerCase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

std::optional<std::string> Arguments::value(const std::string& name) const {
    const auto it = options.find(name);
    if (it == options.end()) return std::nullopt;
    return it->second;
}

namespace {

void setOption(Arguments& out, const KnownOption& option, const std::string& shown,
               const std::optional<std::string>& inlineValue, int argc, char** argv, int& i) {
    const std::string name = option.name;
    if (out.has(name)) usageError(shown + " is given twice");
    if (!option.takesValue) {
        if (inlineValue) usageError(shown + " takes no value");
        out.options[name] = "";
    } else if (inlineValue) {
        out.options[name] = *inlineValue;
    } else if (i + 1 < argc) {
        out.options[name] = argv[++i];
    } else {
        usageError(shown + " needs a value");
    }
}

}  // namespace

Arguments parseArguments(const char*, int argc, char** argv, std::initializer_list<KnownOption> known) {
    Arguments out;
    bool optionsEnded = false;
    for (int i = 0; i < argc; ++i) {
        const std::string arg = argv[i];
        if (optionsEnded || arg == "-" || arg.empty() || arg[0] != '-') {
            out.positional.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        if (arg == "-h" || arg == "--help") {
            out.help = true;
            continue;
        }
        if (arg.rfind("--", 0) != 0) {
            // Letters run together ("-rf"); one taking a value ends the run,
            // the rest of the word (or the next word) being its value.
            for (std::size_t at = 1; at < arg.size(); ++at) {
                const KnownOption* option = nullptr;
                for (const KnownOption& candidate : known)
                    if (candidate.letter != 0 && arg[at] == candidate.letter) option = &candidate;
                if (option == nullptr) usageError(std::string() + "unknown option '-" + arg[at] + "'");
                const std::string shown = std::string("-") + arg[at];
                std::optional<std::string> rest;
                if (option->takesValue && at + 1 < arg.size()) rest = arg.substr(at + 1);
                setOption(out, *option, shown, rest, argc, argv, i);
                if (option->takesValue) break;
            }
            continue;
        }
        std::string name = arg.substr(2);
        std::optional<std::string> inlineValue;
        if (const auto eq = name.find('='); eq != std::string::npos) {
            inlineValue = name.substr(eq + 1);
            name.resize(eq);
        }
        const KnownOption* option = nullptr;
        for (const KnownOption& candidate : known)
            if (name == candidate.name) option = &candidate;
        if (option == nullptr) usageError(std::string() + "unknown option '--" + name + "'");
        setOption(out, *option, "--" + name, inlineValue, argc, argv, i);
    }
    return out;
}

std::uint32_t parsePositive(const std::string& text, const std::string& what, std::uint32_t maximum) {
    std::uint32_t value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc() || ptr != end || value < 1 || value > maximum)
        usageError(what + " must be a whole number from 1 to " + std::to_string(maximum) + ", not '" + text + "'");
    return value;
}

}  // namespace ilbmtool
