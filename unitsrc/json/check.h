// A strict check of a JSON text, for the fuzz target and the tests: exactly one value
// of RFC 8259 with blanks around it, strings of well-formed UTF-8 with no raw control
// character, no key twice in one object, no nesting deeper than 256.
#pragma once

#include <string>
#include <string_view>

namespace unitsrc::json {

// Empty when text passes; otherwise what is wrong and at which byte.
std::string CheckJson(std::string_view text);

}  // namespace unitsrc::json
