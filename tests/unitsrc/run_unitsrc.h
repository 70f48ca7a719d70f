// Runs unitsrc in-process in the current directory, with its output and messages captured.
#pragma once

#include <string>
#include <vector>

#include "tests/support/run_program.h"
#include "unitsrc/frontend/run.h"

namespace testsupport {

using UnitsrcRun = ProgramRun;

inline UnitsrcRun RunUnitsrc(const std::vector<std::string>& args) { return RunProgram(unitsrc::RunUnitsrc, args); }

}  // namespace testsupport
