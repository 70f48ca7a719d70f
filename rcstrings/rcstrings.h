// rcstrings: compiles message texts into the string-list resource file "rc_strng.drs".
//
// The numbers of the messages are Pascal constants in ..\both\rc_strng.pas and
// ..\both\rc_params.pas; the texts are assigned to those names in ..\both\strings.rc and
// ..\both\params.rc. Every text must name a declared constant; "/unused" lists the
// constants that no text names. The messages are written out before "rc_strng.drs" is
// created, so that a failure to write them leaves the resource file as it was.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host.h"

namespace rcstrings {

// Removes leading blanks, then leading tabs, then trailing blanks, then trailing tabs:
// a line that begins with a tab and a blank keeps the blank.
std::string TrimLine(std::string_view line);

// Changes "A" to "Z" to "a" to "z"; no other character changes.
void LowerCaseAscii(std::string& text);

// Reads one token of line from position (counted from 1; 0 counts as 1): skips the
// delimiters there, takes the characters up to the next delimiter or the end of the
// line, and skips the delimiters after them. Leaves position at the first character
// after those, or at 0 when the end of the line has been reached.
std::string NextToken(std::string_view line, std::string_view delimiters, std::size_t& position);

int RunRcstrings(const std::vector<std::string>& args, platform::Host& host);

}  // namespace rcstrings
