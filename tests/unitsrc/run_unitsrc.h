// Runs unitsrc in-process in the current directory, with its output and messages captured.
#pragma once

#include <string>
#include <vector>

#include "platform/host.h"
#include "unitsrc/frontend/run.h"

namespace testsupport {

struct UnitsrcRun {
    int code;
    std::string out;
    std::string err;
};

inline UnitsrcRun RunUnitsrc(const std::vector<std::string>& args) {
    UnitsrcRun r{0, "", ""};
    platform::Host host;
    host.captured_out = &r.out;
    r.code = unitsrc::RunUnitsrc(args, host, &r.err);
    return r;
}

}  // namespace testsupport
