// The outside tools that tests judge the kit's output by: any command run through the
// shell, and the real Turbo Pascal compiler of ../shared/tools (tpc, which runs TPC.EXE
// under DOSBox, and dosrun, which runs what it compiled), found beside the project's
// root as ../shared/units is.
#pragma once

#include <string>
#include <vector>

namespace testsupport {

struct ShellRun {
    int code = -1;    // the exit status; -1: it did not run or did not exit
    std::string out;  // standard output and error, as they came
};

// Runs command with /bin/sh.
ShellRun RunShell(const std::string& command);
// Whether a command of that name is on PATH.
bool HaveCommand(const std::string& name);
// text in single quotes, for a shell command.
std::string ShellQuote(const std::string& text);

// A path inside ../shared/tools.
std::string SharedToolPath(const std::string& relative);
// Why the real compiler cannot run here, or "" when it can: ../shared/tools holds tpc
// and dosrun, and DOSBox is installed.
std::string TpcMissing();

// Skips a test that needs the real compiler when it cannot run.
#define SKIP_WITHOUT_TPC()                                                   \
    do {                                                                     \
        const std::string tpc_missing = testsupport::TpcMissing();           \
        if (!tpc_missing.empty()) GTEST_SKIP() << tpc_missing;               \
    } while (false)

// What a run of TPC or of a DOS program gave: its exit status (tpc: 0 compiled, 1 the
// compiler reported an error, 2 DOSBox did not run) and what it printed.
struct DosRun {
    int code = -1;
    std::string out;
    // TPC's first error, "NAME.PAS(LINE): Error N: text." with the source line it quotes,
    // or "" when it reported none.
    std::string Error() const;
};

// Compiles file (a DOS name) in folder with TPC, with TPC's options (/M, /U...) before
// it. One run at a time in a folder.
DosRun TpcIn(const std::string& folder, const std::string& file, const std::vector<std::string>& options = {});
// Runs the program (a DOS name) in folder with dosrun.
DosRun DosrunIn(const std::string& folder, const std::string& program);

// A source compiled, and when that succeeded run, in a fresh folder of its own: the
// files given (name, contents) are written there first, the last one compiled.
struct TpcProgramRun {
    DosRun compile, run;  // run.code -1: not run
};
TpcProgramRun TpcCompileAndRun(const std::vector<std::pair<std::string, std::string>>& files,
                               const std::vector<std::string>& options = {}, bool run = true);

}  // namespace testsupport
