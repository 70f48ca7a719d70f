// What the unitsrc fuzz targets share: a run of unitsrc over files held in memory, and
// the checks that every such run must pass whatever the files hold: it ends with 0, 2
// (no unit there) or 3 (damaged), and a source that it writes ends with "end.".
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fuzz/support.h"
#include "unitsrc/frontend/run.h"

namespace unitsrcfuzz {

struct Run {
    int code = 0;
    std::string out;  // standard output
};

// unitsrc with args over files (nothing failing), its exit code checked.
inline Run RunUnitsrc(const fuzzsupport::Files& files, const std::vector<std::string>& args, std::string_view data) {
    fuzzsupport::MemoryRun run;
    run.files = files;
    fuzzsupport::Prepare(run, data, 0);
    std::string err;
    run.host.captured_err = &err;
    const int code = unitsrc::RunUnitsrc(args, run.host);
    fuzzsupport::Require(code == 0 || code == 2 || code == 3, "an exit code other than 0, 2 or 3");
    return Run{code, std::move(run.out)};
}

// A source written to standard output, if any, ends with "end.".
inline void RequireWholeSource(const std::string& out) {
    if (!out.empty())
        fuzzsupport::Require(out.size() >= 6 && out.compare(out.size() - 6, 6, "end.\r\n") == 0,
                             "a source that does not end with end.");
}

}  // namespace unitsrcfuzz
