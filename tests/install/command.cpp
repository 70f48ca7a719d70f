/*
 * Runs shell command lines and hands back their results: the input bytes go into a scratch file,
 * the shell ties the three standard streams to such files, and the output is read back once the
 * command has ended.
 */
#include "tests/install/command.h"

#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>

#include "tests/support/scratch.h"

namespace installtest {

std::string Quoted(const std::string& text) {
    std::string q = "'";
    for (char c : text) {
        // A single quote cannot stand inside single quotes, so it's becomes 'it'\''s'.
        if (c == '\'')
            q += "'\\''";
        else
            q += c;
    }
    return q + "'";
}

CommandResult RunCommand(const std::string& command, const std::string& dir, const std::string& input) {
    testsupport::Scratch streams;
    const std::string in = streams.Path("in"), out = streams.Path("out"), err = streams.Path("err");
    testsupport::WriteFile(in, input);
    std::string line;
    if (!dir.empty()) line = "cd " + Quoted(dir) + " && ";
    // The parentheses put a whole pipeline under the redirections. These open after the cd, so a
    // relative scratch path would be looked up in dir.
    line += "( " + command + " ) <" + Quoted(in) + " >" + Quoted(out) + " 2>" + Quoted(err);
    int status = std::system(line.c_str());
    CommandResult r;
    if (status != -1 && WIFEXITED(status)) r.exit_code = WEXITSTATUS(status);
    r.out = testsupport::ReadFile(out);
    r.err = testsupport::ReadFile(err);
    return r;
}

std::vector<std::string> BuiltPrograms() {
    std::vector<std::string> programs;
    std::istringstream list(TPKIT_BUILT_PROGRAMS);
    for (std::string p; std::getline(list, p, ',');)
        if (!p.empty()) programs.push_back(p);
    return programs;
}

CommandResult RenderPage(const std::string& page_path) {
    return RunCommand("LC_ALL=C MANWIDTH=80 man --warnings -l " + Quoted(page_path));
}

}  // namespace installtest
