// The four text tools, run in-process in a scratch folder, with the fixtures that the
// robustness tests share.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/host.h"
#include "tests/support/run_program.h"
#include "tests/support/scratch.h"

namespace robustness {

using testsupport::Program;
using testsupport::ProgramRun;

// Runs the program in the current directory; its standard output is captured unless
// the host writes it to a descriptor of its own (capture false).
inline ProgramRun RunProgram(const Program& program, const std::vector<std::string>& args, platform::Host host = {},
                             bool capture = true) {
    return testsupport::RunProgram(program, args, host, {nullptr, capture});
}

// The footnote that rtfmend rewrites, up to the grave accent before the help file.
extern const std::string kMarker;

// A help source whose lines need every rule of rtfmend: marker lines with and without
// an apostrophe, a line longer than 255 characters, a Ctrl-Z inside a line and on a line
// of its own, lines ended by a line feed alone and by a carriage return alone (a marker
// line among them), no line end at the end.
std::string HelpSource();
// What rtfmend makes of it, as help.
std::string FixedHelpSource();

// A listing of upeek with a const list of 3A and 10 bytes and a var list of 100 bytes,
// dumped from DEMO.TPU, its lines padded to cross reads of every small size.
std::string Listing();
// blocksum's line for it.
extern const std::string kListingSum;

// Release notes of two blocks; the first has two sections, nested notes and escapes.
std::string Notes();
// notehtml's page of them.
std::string NotesPage();

// The folders and sources of an rcstrings run: "both" holds the four sources, "work"
// is where the program runs. Two constants, two texts, the second file of each kind
// empty.
void WriteStringSources(const testsupport::Scratch& scratch);
// The resource file they give: "Hi" under 1 and "Yo" under 2, one group.
std::string StringResources();

}  // namespace robustness
