// Running outside commands (the installed programs, man, groff, dpkg, cmake) from
// tests, with their standard streams captured.
#pragma once

#include <string>
#include <vector>

namespace installtest {

struct CommandResult {
    int exit_code = -1;  // -1 when the command did not end normally
    std::string out;
    std::string err;
};

// The text quoted for the shell, so that it stands as one word.
std::string Quoted(const std::string& text);

// Runs a shell command line in the given folder (the current one when empty), with
// the given bytes on its standard input.
CommandResult RunCommand(const std::string& command, const std::string& dir = "", const std::string& input = "");

// The programs of the kit that this build has, from the build's own list.
std::vector<std::string> BuiltPrograms();

// The page rendered by man, as plain ASCII text 80 columns wide.
CommandResult RenderPage(const std::string& page_path);

}  // namespace installtest
