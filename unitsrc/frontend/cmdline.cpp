/*
 * Turns the argument list into an Options value and holds the help and version texts that the run
 * prints. ParseOptions walks the arguments once, looks each option up in a single table by long
 * name or by letter, and hands the letter with its value to Apply, the one place where an option
 * sets its fields. Arguments that are no options are collected in order as units. Parsing stops at
 * the first error, with the options read up to there returned, so the caller has to test the error
 * text before it uses them.
 */
#include "unitsrc/frontend/cmdline.h"

#include <string_view>

namespace unitsrc {

// The header's extern declarations give this constant and kVersion external linkage; a
// namespace-scope const without them would be local to this file.
const char* const kUsage =
    "Usage: unitsrc [OPTION]... UNIT...\n"
    "Rebuild the Pascal source of compiled Turbo Pascal units (TP 6.0's TPU9, alone\n"
    "or in TURBO.TPL or TPW.TPL; the 7.0 compilers' TPUQ, .TPU, .TPP or .TPW, alone\n"
    "or in TURBO.TPL, TPP.TPL or TPW.TPL): NAME.PAS for each unit. A UNIT is a unit\n"
    "name, a unit file or a library (then every member of it).\n"
    "\n"
    "  -o, --output DIR      write the sources into DIR (default: the current folder);\n"
    "                        - writes them to standard output\n"
    "  -f, --force           replace sources that exist\n"
    "  -T, --turbo-dir DIR   look for units and the library in DIR too\n"
    "      --with-used       also rebuild every unit they use that can be found\n"
    "      --asm             write each unit's code as 16-bit assembly instead,\n"
    "                        NAME.ASM (to standard output unless -o is given)\n"
    "  -l, --list            list the members of each library given\n"
    "      --json            write one JSON document of the units instead, to standard\n"
    "                        output or to the file that -o names\n"
    "  -h, --help            show this help and exit\n"
    "      --version         show the version and exit\n"
    "\n"
    "Exit status: 0 all written, 1 usage error, 2 a unit not found, 3 a unit damaged.\n";

const char* const kVersion = "unitsrc (tpkit) 0.1.0\n";

namespace {

// Each option by its long name; letter names it inside the parser, and is its short
// form too where short is set.
struct LongOption {
    std::string_view name;
    char letter;
    bool argument;
    // Where this is false the letter is refused on the command line: -w is an invalid option,
    // though --with-used maps to 'w'.
    bool short_form;
};

// Names and letters must stay unique, since the lookups run to the end and the last match wins. A
// new row also needs a case in Apply, whose default ignores an unknown letter silently.
constexpr LongOption kOptions[] = {
    {"output", 'o', true, true},       {"force", 'f', false, true}, {"turbo-dir", 'T', true, true},
    {"with-used", 'w', false, false},  {"list", 'l', false, true},  {"help", 'h', false, true},
    {"version", 'V', false, false},    {"asm", 'a', false, false},  {"json", 'j', false, false},
};

void Apply(Options& o, char letter, const std::string& value) {
    switch (letter) {
        // output_given tells an explicit "-o ." from the default folder, which decides whether
        // listings and the JSON document go to standard output.
        case 'o': o.output_dir = value, o.output_given = true; break;
        case 'a': o.asm_listing = true; break;
        case 'f': o.force = true; break;
        case 'T': o.turbo_dir = value; break;
        case 'w': o.with_used = true; break;
        case 'l': o.list = true; break;
        case 'h': o.help = true; break;
        case 'V': o.version = true; break;
        case 'j': o.json = true; break;
        default: break;
    }
}

}  // namespace

// Leaves error untouched on success, so it must come in empty.
Options ParseOptions(const std::vector<std::string>& args, std::string& error) {
    Options o;
    bool options_end = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // A lone "-" is shorter than two characters and counts as a unit.
        if (options_end || a.size() < 2 || a[0] != '-') {
            o.units.push_back(a);
            continue;
        }
        if (a == "--") {
            options_end = true;
            continue;
        }
        if (a[1] == '-') {
            const std::size_t eq = a.find('=');
            // For "--output=DIR" eq is 8, so the name is the 6 characters from index 2. Names must
            // match in full; "--out" is not found.
            const std::string_view name = std::string_view(a).substr(2, eq == std::string::npos ? std::string::npos : eq - 2);
            const LongOption* found = nullptr;
            for (const LongOption& opt : kOptions)
                if (opt.name == name) found = &opt;
            if (!found) {
                error = "unrecognized option '" + a + "'";
                return o;
            }
            std::string value;
            if (found->argument) {
                if (eq != std::string::npos) {
                    // "--output=" is accepted with an empty value.
                    value = a.substr(eq + 1);
                } else if (i + 1 < args.size()) {
                    // The next argument is taken as it stands, even when it starts with "-", as in
                    // "--output -".
                    value = args[++i];
                } else {
                    error = "option '--" + std::string(found->name) + "' requires an argument";
                    return o;
                }
            } else if (eq != std::string::npos) {
                error = "option '--" + std::string(found->name) + "' doesn't allow an argument";
                return o;
            }
            Apply(o, found->letter, value);
            continue;
        }
        // Letters may be bundled: "-fTlib" applies f, then T with "lib".
        for (std::size_t j = 1; j < a.size(); ++j) {
            const char c = a[j];
            const LongOption* found = nullptr;
            for (const LongOption& opt : kOptions)
                if (opt.short_form && opt.letter == c) found = &opt;
            if (!found) {
                error = std::string("invalid option -- '") + c + "'";
                return o;
            }
            if (!found->argument) {
                Apply(o, c, "");
                continue;
            }
            std::string value = a.substr(j + 1);
            // Nothing left after the letter: "-fo out" takes "out" from the next argument.
            if (value.empty()) {
                if (i + 1 >= args.size()) {
                    error = std::string("option requires an argument -- '") + c + "'";
                    return o;
                }
                value = args[++i];
            }
            Apply(o, c, value);
            break;
        }
    }
    return o;
}

}  // namespace unitsrc
