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
std::string NormaliseUnitName(const std::string& text);
[[noreturn]] void ShowSyntax(DumpState& state, const std::string& message, const std::string& library_name);

}  // namespace upeek
