// The command line of unitsrc, GNU style: options with short and long forms, option
// arguments attached or apart, "--" ending the options.
#pragma once

#include <string>
#include <vector>

namespace unitsrc {

struct Options {
    std::string output_dir = ".";  // "-": standard output
    bool output_given = false;
    bool asm_listing = false;  // --asm: the assembly listings instead of the sources
    bool force = false;
    std::string turbo_dir;  // empty: none given
    bool with_used = false;
    bool list = false;
    bool help = false;
    bool version = false;
    std::vector<std::string> units;
    bool json = false;  // one JSON document of the units instead of their sources
};

// The options, or an error message in error (a usage error).
Options ParseOptions(const std::vector<std::string>& args, std::string& error);

extern const char* const kUsage;
extern const char* const kVersion;

}  // namespace unitsrc
