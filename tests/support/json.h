// A small reader of JSON documents (ppudump's, unitsrc's): values as a tree. It trusts
// its input to be JSON; escapes other than a backslash before a character are kept as
// that character.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

struct Json {
    enum Kind { Null, Text, Number, Literal, Array, Object } kind = Null;
    std::string text;  // Text: the string; Number and Literal (true, false): as written
    std::vector<Json> items;
    // An object's members, as keys and their values (a vector of an incomplete type is
    // allowed; a pair of one is not).
    std::vector<std::string> keys;
    std::vector<Json> values;

    const Json* Get(const std::string& key) const;
    // The member's number, or fallback when it is not a number.
    std::int64_t Int(const std::string& key, std::int64_t fallback = 0) const;
    // The member's text, or "" when it is not a string.
    std::string Str(const std::string& key) const;
    bool True(const std::string& key) const;
};

Json ReadJson(const std::string& text);

}  // namespace testsupport
