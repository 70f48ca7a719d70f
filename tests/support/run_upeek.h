// Runs upeek in-process in the current directory, with its output captured.
#pragma once

#include <string>
#include <vector>

#include "platform/host.h"
#include "upeek/frontend/driver.h"

namespace testsupport {

struct UpeekRun {
    int code;
    std::string out;
    std::size_t input_read;  // bytes of standard input it took
};

inline UpeekRun RunUpeek(const std::vector<std::string>& params, const std::string& input = "") {
    std::string out;
    platform::Host host;
    host.captured_out = &out;
    host.fed_in = &input;
    int code = upeek::RunDump(params, host);
    return UpeekRun{code, out, host.fed_pos};
}

}  // namespace testsupport
