/*
 * Runs outside programs through the shell and hands back their exit status and text. RunShell
 * starts every process; TpcIn and DosrunIn build its command line from quoted words after a cd,
 * which changes the directory of that shell alone and not of the test. TpcCompileAndRun joins the
 * two in a Scratch folder, which is gone when it returns, so only statuses and captured text
 * survive.
 */
#include "tests/support/tools.h"

#include <sys/wait.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <string_view>

#include "tests/support/scratch.h"

namespace testsupport {

namespace fs = std::filesystem;

ShellRun RunShell(const std::string& command) {
    ShellRun r;
    FILE* p = popen((command + " 2>&1").c_str(), "r");
    if (!p) return r;
    char buf[4096];
    for (std::size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) r.out.append(buf, n);
    const int status = pclose(p);
    // A command ended by a signal has no exit status and gives -1, the same code as a failed
    // popen.
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

bool HaveCommand(const std::string& name) { return RunShell("command -v " + ShellQuote(name)).code == 0; }

std::string ShellQuote(const std::string& text) {
    std::string q = "'";
    for (char c : text) {
        if (c == '\'') {
            // Nothing can be escaped inside single quotes, so the quote is closed, an escaped one
            // added and a new quote opened: it's becomes 'it'\''s'.
            q += "'\\''";
        } else {
            q += c;
        }
    }
    return q + "'";
}

std::string SharedToolPath(const std::string& relative) { return std::string(TPKIT_SHARED_TOOLS) + "/" + relative; }

std::string TpcMissing() {
    for (const char* tool : {"tpc", "dosrun"})
        if (!FileExists(SharedToolPath(tool)))
            return std::string("the real compiler is not there: ") + SharedToolPath(tool) +
                   " is missing (put the shared folder beside the project)";
    if (!HaveCommand("dosbox")) return "DOSBox is not installed: `make test` installs it (apt-get install dosbox)";
    return "";
}

// Works outwards from the first ": Error ". In "A.PAS(3)B.PAS(12): Error 5: x." the search back
// finds the "(" before 12, and the walk over name characters stops at the ")" after 3, so the
// result begins at B.PAS.
std::string DosRun::Error() const {
    const std::size_t at = out.find(": Error ");
    if (at == std::string::npos) return "";
    // The message begins with the file's name, right after the progress counts
    // "NAME.PAS(n)" that end with ')'.
    std::size_t begin = out.rfind('(', at);
    if (begin == std::string::npos) begin = at;
    // The cast matters because isalnum is undefined for negative char values, which bytes above
    // 7Fh can be.
    while (begin > 0 && (std::isalnum(static_cast<unsigned char>(out[begin - 1])) ||
                         std::string_view("._~-:\\").find(out[begin - 1]) != std::string_view::npos))
        --begin;
    std::size_t end = out.find('\n', at);
    if (end != std::string::npos) end = out.find('\n', end + 1);  // and the source line it quotes
    return out.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
}

DosRun TpcIn(const std::string& folder, const std::string& file, const std::vector<std::string>& options) {
    std::string command = "cd " + ShellQuote(folder) + " && " + ShellQuote(SharedToolPath("tpc"));
    for (const std::string& o : options) command += " " + ShellQuote(o);
    const ShellRun r = RunShell(command + " " + ShellQuote(file));
    return {r.code, r.out};
}

DosRun DosrunIn(const std::string& folder, const std::string& program) {
    if (!FileExists(folder + "/" + program)) return {-1, program + " is not there"};
    const ShellRun r = RunShell("cd " + ShellQuote(folder) + " && " + ShellQuote(SharedToolPath("dosrun")) + " " +
                                ShellQuote(program));
    return {r.code, r.out};
}

TpcProgramRun TpcCompileAndRun(const std::vector<std::pair<std::string, std::string>>& files,
                               const std::vector<std::string>& options, bool run) {
    TpcProgramRun r;
    // files.back() below needs at least one file; with none, both codes stay -1.
    if (files.empty()) return r;
    Scratch folder;
    for (const auto& [name, text] : files) WriteFile(folder.Path(name), text);
    const std::string& main = files.back().first;
    r.compile = TpcIn(folder.dir, main, options);
    // The program is named after the source's stem: DEMO.PAS is run as DEMO.EXE.
    if (run && r.compile.code == 0) r.run = DosrunIn(folder.dir, fs::path(main).stem().string() + ".EXE");
    return r;
}

}  // namespace testsupport
