// The two parameters that every program of the kit answers alike: "--help" as the first
// parameter writes the program's usage, "--version" its name and the kit's version.
// Either ends the run with exit code 0 and does nothing else.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/output.h"
#include "platform/version.h"

namespace platform {

// Whether args asks for the usage or the version; when it does, writes that to out.
inline bool AnswerHelpOrVersion(Output& out, const std::vector<std::string>& args, std::string_view name,
                                std::string_view usage) {
    if (args.empty()) return false;
    if (args[0] == "--help") {
        Write(out, usage);
        return true;
    }
    if (args[0] == "--version") {
        Write(out, name);
        Write(out, ' ');
        Write(out, kKitVersion);
        Write(out, "\r\n");
        return true;
    }
    return false;
}

}  // namespace platform
