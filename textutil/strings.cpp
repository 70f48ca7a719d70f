/*
 * Trims, replaces and upper-cases text, reading from views and returning new strings, so the
 * caller's text is never changed.
 */
#include "textutil/strings.h"

namespace textutil {

std::string StripLeading(std::string_view text, char c) {
    std::size_t i = 0;
    while (i < text.size() && text[i] == c) ++i;
    return std::string(text.substr(i));
}

std::string StripTrailing(std::string_view text, char c) {
    // n is the length kept, 0 if all of text is c.
    std::size_t n = text.size();
    while (n > 0 && text[n - 1] == c) --n;
    return std::string(text.substr(0, n));
}

std::string ReplaceAll(std::string_view text, std::string_view search, std::string_view replacement) {
    std::string result;
    // find would match an empty search at from without moving on, so it is handled apart.
    if (search.empty()) {
        result = text;
    } else {
        std::size_t from = 0;
        for (;;) {
            std::size_t at = text.find(search, from);
            if (at == std::string_view::npos) break;
            result.append(text.substr(from, at - from));
            result.append(replacement);
            from = at + search.size();
            // Enough for the final cut: further matches could not change the first 255 characters.
            if (result.size() >= kMaxText) break;
        }
        if (from <= text.size()) result.append(text.substr(from));
    }
    if (result.size() > kMaxText) result.resize(kMaxText);
    return result;
}

std::string AsciiUpper(std::string_view text) {
    std::string s(text);
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

}  // namespace textutil
