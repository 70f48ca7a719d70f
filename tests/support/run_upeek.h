// Runs upeek in-process in the current directory, with its output captured.
#pragma once

#include <string>
#include <vector>

#include "tests/support/run_program.h"
#include "upeek/frontend/driver.h"

namespace testsupport {

using UpeekRun = ProgramRun;

inline UpeekRun RunUpeek(const std::vector<std::string>& params, const std::string& input = "") {
    return RunProgram(upeek::RunDump, params, {}, {&input});
}

}  // namespace testsupport
