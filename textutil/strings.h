// String helpers shared by the text tools. Texts hold at most 255 characters.
#pragma once

#include <string>
#include <string_view>

namespace textutil {

constexpr std::size_t kMaxText = 255;

// Removes every occurrence of c from the start of text, up to the first other character.
std::string StripLeading(std::string_view text, char c);
// Removes every occurrence of c from the end of text.
std::string StripTrailing(std::string_view text, char c);
// Replaces every occurrence of search, left to right; each search goes on right after
// the replacement just made, so replaced text is never searched again. The result is
// cut to 255 characters. An empty search changes nothing.
std::string ReplaceAll(std::string_view text, std::string_view search, std::string_view replacement);
// The text with its ASCII letters in upper case, as Turbo Pascal compares identifiers
// and DOS file names; other bytes as they are. Not cut.
std::string AsciiUpper(std::string_view text);

}  // namespace textutil
