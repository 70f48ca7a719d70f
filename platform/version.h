// The version of the kit, one for all its programs; `--version` shows it, and the
// install rules read it from here for the package.
#pragma once

#include <string_view>

namespace platform {

inline constexpr std::string_view kKitVersion = "0.1.0";

}  // namespace platform
