/*
 * Builds a tree of values from a text in one forward pass by recursive descent, and answers
 * lookups by member name on it. The reader's methods share one position, each starting where the
 * last stopped. The typed lookups go through Get, so a missing member and one of another kind give
 * the same default.
 */
#include "tests/support/json.h"

#include <cctype>
#include <cstdlib>

namespace testsupport {

// Keys and values run parallel, so an index found in one serves the other. Of duplicate keys the
// first wins. The pointer leads into this tree and lasts only while values is unchanged.
const Json* Json::Get(const std::string& key) const {
    for (std::size_t i = 0; i < keys.size(); ++i)
        if (keys[i] == key) return &values[i];
    return nullptr;
}

std::int64_t Json::Int(const std::string& key, std::int64_t fallback) const {
    const Json* v = Get(key);
    // Conversion stops at the first character that is not a digit, so 2.5 gives 2.
    return v && v->kind == Number ? std::strtoll(v->text.c_str(), nullptr, 10) : fallback;
}

std::string Json::Str(const std::string& key) const {
    const Json* v = Get(key);
    return v && v->kind == Text ? v->text : "";
}

bool Json::True(const std::string& key) const {
    const Json* v = Get(key);
    return v && v->kind == Literal && v->text == "true";
}

namespace {

struct JsonReader {
    const std::string& s;
    std::size_t at = 0;
    void Blank() {
        while (at < s.size() && std::isspace(static_cast<unsigned char>(s[at]))) ++at;
    }
    std::string String() {
        std::string t;
        ++at;
        while (at < s.size() && s[at] != '"') {
            // Stepping over the backslash adds an escaped quote to the text instead of ending it:
            // a\"b gives a"b.
            if (s[at] == '\\' && at + 1 < s.size()) ++at;
            t += s[at++];
        }
        ++at;
        return t;
    }
    Json Value() {
        Blank();
        Json v;
        if (at >= s.size()) return v;
        if (s[at] == '{') {
            v.kind = Json::Object;
            ++at;
            for (Blank(); at < s.size() && s[at] != '}'; Blank()) {
                if (s[at] == ',') {
                    ++at;
                    continue;
                }
                std::string key = String();
                Blank();
                ++at;  // ':'
                v.keys.push_back(key);
                v.values.push_back(Value());
            }
            ++at;
        } else if (s[at] == '[') {
            v.kind = Json::Array;
            ++at;
            for (Blank(); at < s.size() && s[at] != ']'; Blank()) {
                if (s[at] == ',') {
                    ++at;
                    continue;
                }
                v.items.push_back(Value());
            }
            ++at;
        } else if (s[at] == '"') {
            v.kind = Json::Text;
            v.text = String();
        } else {
            // The delimiter is left unread, because the enclosing object or array loop needs it.
            while (at < s.size() && s[at] != ',' && s[at] != '}' && s[at] != ']' && !std::isspace(static_cast<unsigned char>(s[at])))
                v.text += s[at++];
            v.kind = v.text == "null" ? Json::Null : v.text == "true" || v.text == "false" ? Json::Literal : Json::Number;
        }
        return v;
    }
};

}  // namespace

Json ReadJson(const std::string& text) {
    JsonReader reader{text};
    return reader.Value();
}

}  // namespace testsupport
