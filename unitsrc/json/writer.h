// A streaming JSON writer: values are appended to a buffer as they are given, with no
// tree. Text of the units is code page 437; every byte of it is written as the Unicode
// character that the code page gives it, in UTF-8, so the document is UTF-8 whatever
// the unit holds. Keys are ASCII, given by the caller.
//
// Each value asks once for room enough for its longest form and writes its bytes
// straight there; a key given as a literal is copied as a piece of known size.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>

#include "textutil/hex.h"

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

// A word of eight or four bytes, the first byte in the lowest, whatever the order of
// the machine.
template <class Word>
Word LoadWord(const char* p) {
    Word x;
    std::memcpy(&x, p, sizeof x);
    if constexpr (std::endian::native == std::endian::big)
        x = static_cast<Word>(sizeof x == 8 ? __builtin_bswap64(x) : __builtin_bswap32(static_cast<std::uint32_t>(x)));
    return x;
}
inline std::uint64_t Load8(const char* p) { return LoadWord<std::uint64_t>(p); }
inline void Store8(char* p, std::uint64_t x) {
    if constexpr (std::endian::native == std::endian::big) x = __builtin_bswap64(x);
    std::memcpy(p, &x, 8);
}
// The n bytes at p (1 to 8) as a word, the bytes above them zero. The reads overlap
// and read nothing outside the n bytes.
inline std::uint64_t LoadShort(const char* p, std::size_t n) {
    using Half = std::uint32_t;
    if (n >= 4) return LoadWord<Half>(p) | std::uint64_t{LoadWord<Half>(p + n - 4)} << (8 * (n - 4));
    const auto byte = [&](std::size_t i) { return std::uint64_t{static_cast<std::uint8_t>(p[i])} << (8 * i); };
    return byte(0) | byte(n / 2) | byte(n - 1);
}

// A mark in the top bit of a byte of x that cannot stand as it is in a JSON string (a
// control character, the quote, the backslash, or one of the upper half); nothing when
// every byte can. A borrow between bytes starts only at a byte that is marked already,
// so a mark is never made below the first byte that needs one.
constexpr std::uint64_t kOnes = 0x0101010101010101, kTops = 0x8080808080808080;
constexpr std::uint64_t UnplainBytes(std::uint64_t x) {
    return ((x - 0x20 * kOnes) | ((x ^ ('"' * kOnes)) - kOnes) | ((x ^ ('\\' * kOnes)) - kOnes) | x) & kTops;
}

// Sixteen bytes at once: -1 in each byte that cannot stand as it is (below 0x20 as a
// signed byte is a control character or one of the upper half).
typedef signed char Bytes16 __attribute__((vector_size(16)));
inline Bytes16 Unplain16(Bytes16 v) { return (v < 0x20) | (v == '"') | (v == '\\'); }
inline bool Any16(Bytes16 v) {
    std::uint64_t halves[2];
    std::memcpy(halves, &v, 16);
    return (halves[0] | halves[1]) != 0;
}
// Whether any byte of two words cannot stand as it is.
inline bool AnyUnplain(std::uint64_t a, std::uint64_t b) {
    const std::uint64_t halves[2] = {a, b};
    Bytes16 v;
    std::memcpy(&v, halves, 16);
    return Any16(Unplain16(v));
}

// The two digits in base of each of 0 to N - 1: the two decimal digits of 0 to 99 and
// the two hexadecimal digits of every byte.
template <std::size_t N>
constexpr std::array<char, 2 * N> MakePairs(unsigned base) {
    std::array<char, 2 * N> pairs{};
    for (unsigned n = 0; n < N; ++n) {
        pairs[2 * n] = textutil::kHexDigits[n / base];
        pairs[2 * n + 1] = textutil::kHexDigits[n % base];
    }
    return pairs;
}
inline constexpr std::array<char, 200> kDecimalPairs = MakePairs<100>(10);
inline constexpr std::array<char, 512> kHexPairs = MakePairs<256>(16);

// The longest number: a sign and 19 digits.
constexpr std::size_t kNumberRoom = 20;
// The decimal digits of value at p; the end of them. Most numbers of a unit are words
// of few digits: those below 10000 are written here, the rest by PutLargeNumber.
char* PutLargeNumber(char* p, std::int64_t value);
inline char* PutNumber(char* p, std::int64_t value) {
    const auto u = static_cast<std::uint64_t>(value);
    if (u < 100) {
        if (u < 10) {
            *p = static_cast<char>('0' + u);
            return p + 1;
        }
        std::memcpy(p, &kDecimalPairs[2 * u], 2);
        return p + 2;
    }
    if (u < 1000) {
        *p = static_cast<char>('0' + u / 100);
        std::memcpy(p + 1, &kDecimalPairs[2 * (u % 100)], 2);
        return p + 3;
    }
    if (u < 10000) {
        std::memcpy(p, &kDecimalPairs[2 * (u / 100)], 2);
        std::memcpy(p + 2, &kDecimalPairs[2 * (u % 100)], 2);
        return p + 4;
    }
    return PutLargeNumber(p, value);
}

// A code page 437 text as a JSON string at p, and the room it may take; its
// characters alone, with no quotes around them, and the end of them. A short text
// that stands as it is is checked and copied here in words that may overlap; the
// bytes written past its end stay inside TextRoom and are written over by what
// follows. PutOtherTextChars writes the rest of the texts.
constexpr std::size_t TextRoom(std::size_t n) { return 2 + 6 * n + 8; }
char* PutOtherTextChars(char* p, const char* s, std::size_t n);
inline char* PutTextChars(char* p, std::string_view cp437) {
    const std::size_t n = cp437.size();
    const char* s = cp437.data();
    if (n == 0) return p;
    if (n <= 8) {
        const std::uint64_t x = LoadShort(s, n);
        if ((UnplainBytes(x) & (~std::uint64_t{0} >> (64 - 8 * n))) == 0) {
            Store8(p, x);
            return p + n;
        }
    } else if (n < 16) {
        const std::uint64_t first = Load8(s), last = Load8(s + n - 8);
        if (!AnyUnplain(first, last)) {
            Store8(p, first);
            Store8(p + n - 8, last);
            return p + n;
        }
    }
    return PutOtherTextChars(p, s, n);
}
inline char* PutText(char* p, std::string_view cp437) {
    *p = '"';
    p = PutTextChars(p + 1, cp437);
    *p = '"';
    return p + 1;
}
// Bytes as a string of two upper-case hexadecimal digits each at p, and the room it
// takes; the digits alone, and the end of them.
constexpr std::size_t HexRoom(std::size_t n) { return 2 + 2 * n; }
inline char* PutHexDigits(char* p, std::string_view bytes) {
    const auto put = [&](std::size_t i) {
        std::memcpy(p + 2 * i, &kHexPairs[2 * static_cast<std::uint8_t>(bytes[i])], 2);
    };
    // Most are the few bytes of an instruction: those are written with no loop.
    switch (bytes.size()) {
        case 4: put(3); [[fallthrough]];
        case 3: put(2); [[fallthrough]];
        case 2: put(1); [[fallthrough]];
        case 1: put(0); [[fallthrough]];
        case 0: break;
        default:
            for (std::size_t i = 0; i < bytes.size(); ++i) put(i);
    }
    return p + 2 * bytes.size();
}
inline char* PutHex(char* p, std::string_view bytes) {
    *p = '"';
    p = PutHexDigits(p + 1, bytes);
    *p = '"';
    return p + 1;
}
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
