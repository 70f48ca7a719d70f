// Running a program of the kit in-process, as its main would run it: its run function,
// its arguments and a host whose standard output (and error) are captured and whose
// standard input is fed from a text. Every test folder runs its program through here.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "platform/host.h"

namespace testsupport {

using Program = std::function<int(const std::vector<std::string>&, platform::Host&)>;

struct ProgramRun {
    int code = 0;
    std::string out;  // standard output, when it was captured
    std::string err;  // standard error, unless the host captured it elsewhere
    std::size_t input_read = 0;  // bytes of the fed input that it took
};

struct RunOptions {
    const std::string* input = nullptr;  // fed to standard input when set
    bool capture = true;  // false: standard output goes where the host sends it
};

// Runs the program in the current directory on a copy of host.
ProgramRun RunProgram(const Program& program, const std::vector<std::string>& args, platform::Host host = {},
                      RunOptions options = {});

}  // namespace testsupport
