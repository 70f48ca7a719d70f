// upeek's command line: "UPEEK /options unit". Option letters toggle the sections to
// list, A turns them all on, /Tpath sets the Turbo directory.
#pragma once

#include <string>
#include <vector>

#include "upeek/frontend/dumpstate.h"

namespace upeek {

// Sets the options, the unit name and the Turbo directory; a usage error shows the
// syntax help (which throws Halt).
void ParseCommandLine(DumpState& state, const std::vector<std::string>& params);
void ToggleOption(DisplayOptions& options, int flag);
// The unit name of a parameter: upper case, its directory part kept whole, its name
// without an extension and cut to 8 characters.
std::string NormaliseUnitName(const std::string& text);
// A unit name split into its directory part (up to the last "\\", "/" or ":") and the
// name alone.
struct UnitPath {
    std::string dir, name;
};
UnitPath SplitUnitName(const std::string& text);
// "--help" as the first parameter writes the syntax help (without its pause),
// "--version" the program's name and the kit's version; either answers the run.
bool AnswerHelpOrVersion(DumpState& state, const std::vector<std::string>& params);
[[noreturn]] void ShowSyntax(DumpState& state, const std::string& message, const std::string& library_name);

}  // namespace upeek
