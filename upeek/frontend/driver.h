// One whole run of upeek, from its parameters to its exit code.
#pragma once

#include <string>
#include <vector>

#include "platform/host.h"

namespace upeek {

int RunDump(const std::vector<std::string>& params, platform::Host& host);

}  // namespace upeek
