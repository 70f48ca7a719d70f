// A streaming JSON writer: values are appended to a string as they are given, with
// no tree. Text of the units is code page 437; every byte of it is written as the
// Unicode character that the code page gives it, in UTF-8, so the document is UTF-8
// whatever the unit holds. Keys are ASCII, given by the caller.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace unitsrc::json {

struct Writer {
    std::string out;
    bool comma = false;  // a value stands before: the next one needs a comma
};

// The Unicode code point of each byte of code page 437: ASCII for the lower half.
extern const std::uint16_t kCp437[256];

// An object or array opens with its bracket and closes with the other one.
void Open(Writer& w, char bracket);
void Close(Writer& w, char bracket);
inline void BeginObject(Writer& w) { Open(w, '{'); }
inline void EndObject(Writer& w) { Close(w, '}'); }
inline void BeginArray(Writer& w) { Open(w, '['); }
inline void EndArray(Writer& w) { Close(w, ']'); }
void Key(Writer& w, std::string_view key);

void Number(Writer& w, std::int64_t value);
void Bool(Writer& w, bool value);
void Null(Writer& w);
// A code page 437 text as a JSON string.
void Text(Writer& w, std::string_view cp437);
// Bytes as a string of two upper-case hexadecimal digits each.
void Hex(Writer& w, std::string_view bytes);

// A member: the key, then the value.
void Member(Writer& w, std::string_view key, std::int64_t value);
void MemberBool(Writer& w, std::string_view key, bool value);
inline void MemberText(Writer& w, std::string_view key, std::string_view cp437) {
    Key(w, key);
    Text(w, cp437);
}
// A text, or null when it is empty.
void MemberTextOrNull(Writer& w, std::string_view key, std::string_view cp437);
// An enumerated field: {"name": name, "value": raw}; name is ASCII.
void MemberEnum(Writer& w, std::string_view key, std::string_view name, std::int64_t raw);

}  // namespace unitsrc::json
