// One run of unitsrc: from its arguments and a host to an exit code. Sources go to
// their files (or standard output) through the platform's buffered writer; messages go
// to standard error (into host.captured_err when it is set: tests and fuzzing).
#pragma once

#include <string>
#include <vector>

#include "platform/host.h"

namespace unitsrc {

constexpr int kExitWritten = 0;
constexpr int kExitUsage = 1;
constexpr int kExitNotFound = 2;
constexpr int kExitDamaged = 3;

int RunUnitsrc(const std::vector<std::string>& args, platform::Host& host);

}  // namespace unitsrc
