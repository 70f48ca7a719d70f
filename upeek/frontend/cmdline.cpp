/*
 * Turns a run's parameters into the options, unit name and Turbo directory held in DumpState, and
 * writes the syntax help. AnswerHelpOrVersion comes first, and ParseCommandLine runs only when it
 * returns false. Parameters are taken from left to right, so a later one acts on what the earlier
 * ones left. A usage error leaves through ShowSyntax, which throws Halt, so callers have no failed
 * parse to handle.
 */
#include "upeek/frontend/cmdline.h"

#include <unistd.h>

#include "platform/files.h"
#include "platform/version.h"

namespace upeek {

namespace {

char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Whether a user sits at the run: standard input and standard output are both
// terminals. A redirected or piped run has nobody to answer a prompt.
bool AtTerminal(const platform::Host& host) {
    return !host.fed_in && !host.captured_out && isatty(host.stdin_fd) == 1 && isatty(host.stdout_fd) == 1;
}

}  // namespace

// Flips one bit, so a repeated letter restores it: from the default, where names are on, /N turns
// them off and /NN leaves them on.
void ToggleOption(DisplayOptions& options, int flag) { options = static_cast<DisplayOptions>(options ^ (1u << flag)); }

UnitPath SplitUnitName(const std::string& text) {
    // The separator stays with the directory, so dir + name gives back the text: C:FOO splits into
    // C: and FOO.
    std::size_t dir_end = text.find_last_of("\\:/");
    if (dir_end == std::string::npos) return {"", text};
    return {text.substr(0, dir_end + 1), text.substr(dir_end + 1)};
}

std::string NormaliseUnitName(const std::string& text) {
    std::string s = text;
    for (char& c : s) c = Upper(c);
    // Splitting before the cut at the dot keeps dots in folder names: c:\tp.x\longunitname.tpu
    // becomes C:\TP.X\LONGUNIT.
    const UnitPath path = SplitUnitName(s);
    return path.dir + path.name.substr(0, path.name.find('.')).substr(0, 8);
}

namespace {

// The syntax help before its pause, and after it.
void WriteSyntaxHead(Listing& l) {
    Line(l, "Syntax:");
    Line(l, "UPEEK /options unit");
    Line(l, "where options are letters from the following:");
    for (const OptionLetter& o : kOptionLetters) Line(l, o.help);
    Line(l, "A - turn all options on");
    Line(l, "Options are processed sequentially and toggle the display.");
}

void WriteSyntaxTail(Listing& l, const std::string& library_name) {
    Line(l, "Use /Tpath to set the Turbo directory for " + library_name + " and referenced");
    Line(l, " units.");
    Line(l, "E.G. To see all but the relocation records in the system unit, use");
    Line(l, "   UPEEK /AR /T\\turbo SYSTEM ");
    Line(l, "The default is just the names in the interface section.");
}

}  // namespace

void ShowSyntax(DumpState& state, const std::string& message, const std::string& library_name) {
    Listing& l = state.listing;
    Line(l, message);
    WriteSyntaxHead(l);
    Text(l, "<Hit Enter for more...>");
    // The prompt has no line break and is still buffered, so it is flushed before the read that
    // waits on it.
    platform::Flush(l.out);
    unsigned char ignored;
    if (AtTerminal(*state.host)) platform::ReadStdinByte(*state.host, ignored);
    WriteSyntaxTail(l, library_name);
    throw Halt{1};
}

bool AnswerHelpOrVersion(DumpState& state, const std::vector<std::string>& params) {
    if (params.empty() || (params[0] != "--help" && params[0] != "--version")) return false;
    Listing& l = state.listing;
    if (params[0] == "--version") {
        Line(l, "upeek " + std::string(platform::kKitVersion));
        return true;
    }
    WriteSyntaxHead(l);
    WriteSyntaxTail(l, "TURBO.TPL");
    return true;
}

void ParseCommandLine(DumpState& state, const std::vector<std::string>& params) {
    state.unit_name.clear();
    state.loader.turbo_dir.clear();
    for (const std::string& param : params) {
        if (param.empty() || param[0] != '/') {
            // With several names, the last one wins.
            state.unit_name = NormaliseUnitName(param);
            continue;
        }
        for (std::size_t i = 1; i < param.size(); ++i) {
            char c = Upper(param[i]);
            if (c == 'A') {
                state.options = kAllOptions;
            } else if (c == 'T') {
                // T takes the rest of the parameter with its case kept, hence the break: /AT\turbo
                // turns all options on and sets the directory to \turbo\.
                std::string dir = param.substr(i + 1);
                if (dir.empty() || dir.back() != '\\') dir += '\\';
                state.loader.turbo_dir = dir.substr(0, 255);
                break;
            } else if (const OptionLetter* o = FindOptionLetter(c)) {
                ToggleOption(state.options, o->flag);
            } else {
                ShowSyntax(state, "Unrecognized option " + param + ".", "TURBO.TPL");
            }
        }
    }
    if (state.unit_name.empty()) ShowSyntax(state, "Unit name not specified.", "TURBO.TPL");
}

}  // namespace upeek
