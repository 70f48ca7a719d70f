// A streaming JSON writer: values are appended to a buffer as they are given, with no
// tree. Text of the units is code page 437; every byte of it is written as the Unicode
// character that the code page gives it, in UTF-8, so the document is UTF-8 whatever
// the unit holds. Keys are ASCII, given by the caller.
//
// Each value asks once for room enough for its longest form and writes its bytes
// straight there; a key given as a literal is copied as a piece of known size.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>

namespace unitsrc::json {

// The document is the first size bytes of buffer; the rest of it is room.
struct Writer {
    std::unique_ptr<char[]> buffer;
    std::size_t size = 0;
    std::size_t capacity = 0;
    bool comma = false;  // a value stands before: the next one needs a comma
};

// What has been written.
inline std::string_view Written(const Writer& w) { return {w.buffer.get(), w.size}; }

// Where the next bytes go, with room for n of them: the buffer doubles when it must.
char* Grow(Writer& w, std::size_t n);
inline char* Room(Writer& w, std::size_t n) { return w.capacity - w.size >= n ? w.buffer.get() + w.size : Grow(w, n); }
// Room for n more bytes at once, for a piece of the document whose length is known
// roughly beforehand: the buffer is copied once instead of at each doubling.
void Reserve(Writer& w, std::size_t n);
// The bytes up to end are written; comma: the next value needs one.
inline void Done(Writer& w, const char* end, bool comma) {
    w.size = static_cast<std::size_t>(end - w.buffer.get());
    w.comma = comma;
}

// The comma a value needs (p has room for it), and "key":.
inline char* PutKey(char* p, bool comma, std::string_view key) {
    *p = ',';
    p += comma;
    *p++ = '"';
    std::memcpy(p, key.data(), key.size());
    p += key.size();
    p[0] = '"';
    p[1] = ':';
    return p + 2;
}
template <std::size_t N>
char* PutKey(char* p, bool comma, const char (&key)[N]) {
    *p = ',';
    p += comma;
    *p++ = '"';
    std::memcpy(p, key, N - 1);
    p += N - 1;
    p[0] = '"';
    p[1] = ':';
    return p + 2;
}
// A piece of the document given as a literal, at p; the end of it.
template <std::size_t N>
char* Put(char* p, const char (&piece)[N]) {
    std::memcpy(p, piece, N - 1);
    return p + N - 1;
}
// The longest number: a sign and 19 digits.
constexpr std::size_t kNumberRoom = 20;
// The decimal digits of value at p; the end of them.
char* PutNumber(char* p, std::int64_t value);
// A code page 437 text as a JSON string at p, and the room it may take.
constexpr std::size_t TextRoom(std::size_t n) { return 2 + 6 * n + 8; }
char* PutText(char* p, std::string_view cp437);
// Bytes as a string of two upper-case hexadecimal digits each at p, and the room it takes.
constexpr std::size_t HexRoom(std::size_t n) { return 2 + 2 * n; }
char* PutHex(char* p, std::string_view bytes);
// A text, or null when it is empty (TextRoom holds either).
inline char* PutTextOrNull(char* p, std::string_view cp437) {
    return cp437.empty() ? Put(p, "null") : PutText(p, cp437);
}
// An enumerated field's value, {"name": name, "value": raw}, at p (name is ASCII), and
// the room it takes.
constexpr std::size_t EnumRoom(std::size_t name) { return name + 20 + kNumberRoom; }
inline char* PutEnum(char* p, std::string_view name, std::int64_t raw) {
    p = Put(p, "{\"name\":\"");
    std::memcpy(p, name.data(), name.size());
    p = PutNumber(Put(p + name.size(), "\",\"value\":"), raw);
    *p = '}';
    return p + 1;
}

// An object or array opens with its bracket and closes with the other one.
inline void Open(Writer& w, char bracket) {
    char* p = Room(w, 2);
    *p = ',';
    p += w.comma;
    *p++ = bracket;
    Done(w, p, false);
}
inline void Close(Writer& w, char bracket) {
    char* p = Room(w, 1);
    *p++ = bracket;
    Done(w, p, true);
}
inline void BeginObject(Writer& w) { Open(w, '{'); }
inline void EndObject(Writer& w) { Close(w, '}'); }
inline void BeginArray(Writer& w) { Open(w, '['); }
inline void EndArray(Writer& w) { Close(w, ']'); }

// A line end between values; it changes nothing of the commas.
inline void LineEnd(Writer& w) {
    char* p = Room(w, 1);
    *p++ = '\n';
    Done(w, p, w.comma);
}

// A key, as a literal or as any ASCII text.
template <std::size_t N>
void Key(Writer& w, const char (&key)[N]) {
    Done(w, PutKey(Room(w, N + 3), w.comma, key), false);
}
inline void Key(Writer& w, std::string_view key) { Done(w, PutKey(Room(w, key.size() + 4), w.comma, key), false); }

void Number(Writer& w, std::int64_t value);
void Bool(Writer& w, bool value);
void Null(Writer& w);
// A code page 437 text as a JSON string.
void Text(Writer& w, std::string_view cp437);
// Bytes as a string of two upper-case hexadecimal digits each.
void Hex(Writer& w, std::string_view bytes);

// A member: the key, then the value.
template <std::size_t N>
void Member(Writer& w, const char (&key)[N], std::int64_t value) {
    char* p = PutKey(Room(w, N + 3 + kNumberRoom), w.comma, key);
    Done(w, PutNumber(p, value), true);
}
inline void Member(Writer& w, std::string_view key, std::int64_t value) {
    char* p = PutKey(Room(w, key.size() + 4 + kNumberRoom), w.comma, key);
    Done(w, PutNumber(p, value), true);
}
template <class K>
void MemberBool(Writer& w, const K& key, bool value) {
    Key(w, key);
    Bool(w, value);
}
template <class K>
void MemberText(Writer& w, const K& key, std::string_view cp437) {
    Key(w, key);
    Text(w, cp437);
}
// A text, or null when it is empty.
template <class K>
void MemberTextOrNull(Writer& w, const K& key, std::string_view cp437) {
    Key(w, key);
    if (cp437.empty())
        Null(w);
    else
        Text(w, cp437);
}
// An enumerated field: {"name": name, "value": raw}; name is ASCII.
template <class K>
void MemberEnum(Writer& w, const K& key, std::string_view name, std::int64_t raw) {
    Key(w, key);
    Done(w, PutEnum(Room(w, EnumRoom(name.size())), name, raw), true);
}

}  // namespace unitsrc::json
