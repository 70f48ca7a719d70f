// A streaming JSON writer: values are appended to a buffer as they are given, with no
// tree. Text of the units is code page 437; every byte of it is written as the Unicode
// character that the code page gives it, in UTF-8, so the document is UTF-8 whatever
// the unit holds. Keys are ASCII, given by the caller.
//
// Each call writes one part of the document: the same function of the part is run once
// to add up the room of its longest form (from its literals, numbers and texts) and
// once to write it into a Piece of that room, which checks that it stays inside. The
// document writes its most numerous objects, instructions and relocation records, as
// one part each the same way.
#pragma once

#include <array>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>

#include "textutil/hex.h"
#include "unitsrc/json/escape.h"

#if defined(__SANITIZE_ADDRESS__)
#define TPKIT_JSON_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TPKIT_JSON_ASAN 1
#endif
#endif
#ifdef TPKIT_JSON_ASAN
#include <sanitizer/asan_interface.h>
#endif

namespace unitsrc::json {

// The document is the first size bytes of buffer; the rest of it is room. Under
// AddressSanitizer that rest is poisoned but for the room of the piece being written.
struct Writer {
    std::unique_ptr<char[]> buffer;
    std::size_t size = 0;
    std::size_t capacity = 0;
    bool comma = false;  // a value stands before: the next one needs a comma
};

// What has been written.
inline std::string_view Written(const Writer& w) { return {w.buffer.get(), w.size}; }

// Room for n more bytes, the buffer doubled as often as it must be.
void Grow(Writer& w, std::size_t n);
// Room for n more bytes at once, for a part of the document whose length is known
// roughly beforehand: the buffer is copied once instead of at each doubling.
void Reserve(Writer& w, std::size_t n);

// The longest number: a sign and 19 digits.
constexpr std::size_t kNumberRoom = 20;
// A text of n bytes as a string: its quotes, and six bytes for each byte (the longest
// escape).
constexpr std::size_t TextRoom(std::size_t n) { return 2 + 6 * n; }
// n bytes as a string of hexadecimal digits.
constexpr std::size_t HexRoom(std::size_t n) { return 2 + 2 * n; }

// The n bytes at from, to to. Most are the few bytes of a key or a name: those are
// copied here in words that overlap inside them, the rest by memcpy.
inline void CopyBytes(char* to, const char* from, std::size_t n) {
    const auto copy = [&](auto word, std::size_t at) {
        std::memcpy(&word, from + at, sizeof word);
        std::memcpy(to + at, &word, sizeof word);
    };
    if (n >= 8 && n <= 16) {
        copy(std::uint64_t{}, 0);
        copy(std::uint64_t{}, n - 8);
    } else if (n >= 4 && n < 8) {
        copy(std::uint32_t{}, 0);
        copy(std::uint32_t{}, n - 4);
    } else if (n > 16) {
        std::memcpy(to, from, n);
    } else {
        for (std::size_t i = 0; i < n; ++i) to[i] = from[i];
    }
}

// A part of the document is written by a function of the place it goes to, called
// twice: once with a Room, which adds up the longest form of each write, and once with a
// Piece of that room, which writes. So the room comes from the very literals, numbers
// and texts that are written (WritePart below). Both take the same calls.
struct Room {
    std::size_t size = 0;
    void Put(char) { size += 1; }
    void Put(std::string_view bytes) { size += bytes.size(); }
    void Comma() { size += 1; }
    void Number(std::int64_t) { size += kNumberRoom; }
    void Text(std::string_view cp437) { size += TextRoom(cp437.size()); }
    void Hex(std::string_view bytes) { size += HexRoom(bytes.size()); }
};

// A piece of the document, written at its end into room for at most room bytes. Each
// write checks, in Debug and sanitizer builds, that it stays inside the room; under
// AddressSanitizer the bytes past the room are poisoned as well, so that a write past
// it through any pointer is caught. One piece at a time; Close ends it.
class Piece {
public:
    Piece(Writer& w, std::size_t room) : w_(w) {
        if (w.capacity - w.size < room) Grow(w, room);
        p_ = w.buffer.get() + w.size;
        end_ = p_ + room;
#ifdef TPKIT_JSON_ASAN
        ASAN_UNPOISON_MEMORY_REGION(p_, room);
#endif
    }
    Piece(const Piece&) = delete;
    Piece& operator=(const Piece&) = delete;

    // The next n bytes of the piece, for the caller to write; they must be inside it.
    char* Take(std::size_t n) {
        assert(n <= static_cast<std::size_t>(end_ - p_) && "a piece stays inside its room");
        char* const at = p_;
        p_ += n;
        return at;
    }
    void Put(char c) { *Take(1) = c; }
    void Put(std::string_view bytes) { CopyBytes(Take(bytes.size()), bytes.data(), bytes.size()); }
    // The comma that a value needs when one stands before it.
    void Comma() {
        if (w_.comma) Put(',');
    }
    // The decimal digits of value.
    void Number(std::int64_t value);
    // A code page 437 text as a JSON string.
    void Text(std::string_view cp437);
    // Bytes as a string of two upper-case hexadecimal digits each.
    void Hex(std::string_view bytes);

    // The end of the piece: the document is what was written; comma: the next value
    // needs one.
    void Close(bool comma) {
#ifdef TPKIT_JSON_ASAN
        ASAN_POISON_MEMORY_REGION(p_, static_cast<std::size_t>(end_ - p_));
#endif
        w_.size = static_cast<std::size_t>(p_ - w_.buffer.get());
        w_.comma = comma;
    }

private:
    Writer& w_;
    char* p_;
    char* end_;
};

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

// How many decimal digits u has; and those digits, written at to.
std::size_t DigitCount(std::uint64_t u);
void PutDigits(char* to, std::uint64_t u, std::size_t digits);
// Most numbers of a unit are words of few digits: those below 10000 are written here.
inline void Piece::Number(std::int64_t value) {
    auto u = static_cast<std::uint64_t>(value);
    if (value < 0) {
        Put('-');
        u = 0 - u;
    }
    if (u < 10) {
        Put(static_cast<char>('0' + u));
    } else if (u < 100) {
        std::memcpy(Take(2), &kDecimalPairs[2 * u], 2);
    } else if (u < 1000) {
        char* p = Take(3);
        *p = static_cast<char>('0' + u / 100);
        std::memcpy(p + 1, &kDecimalPairs[2 * (u % 100)], 2);
    } else if (u < 10000) {
        char* p = Take(4);
        std::memcpy(p, &kDecimalPairs[2 * (u / 100)], 2);
        std::memcpy(p + 2, &kDecimalPairs[2 * (u % 100)], 2);
    } else {
        const std::size_t digits = DigitCount(u);
        PutDigits(Take(digits), u, digits);
    }
}

// The size of a text's characters when some need escaping, and the characters at to.
std::size_t EscapedSize(std::string_view cp437);
void PutEscaped(char* to, std::string_view cp437);
inline void Piece::Text(std::string_view cp437) {
    Put('"');
    if (!AnyNeedsEscape(cp437.data(), cp437.size()))
        Put(cp437);
    else
        PutEscaped(Take(EscapedSize(cp437)), cp437);
    Put('"');
}

inline void Piece::Hex(std::string_view bytes) {
    Put('"');
    char* p = Take(2 * bytes.size());
    for (const char b : bytes) {
        std::memcpy(p, &kHexPairs[2 * static_cast<std::uint8_t>(b)], 2);
        p += 2;
    }
    Put('"');
}

// A part of the document written by put, a function of a Room or a Piece; comma: the
// next value needs one.
template <class Put>
void WritePart(Writer& w, Put put, bool comma) {
    Room room;
    put(room);
    Piece piece(w, room.size);
    put(piece);
    piece.Close(comma);
}

// "key": after the comma that it needs.
template <class Out>
void PutKey(Out& out, std::string_view key) {
    out.Comma();
    out.Put('"');
    out.Put(key);
    out.Put("\":");
}
// A text, or null when it is empty.
template <class Out>
void PutTextOrNull(Out& out, std::string_view cp437) {
    if (cp437.empty())
        out.Put("null");
    else
        out.Text(cp437);
}
// An enumerated field's value: {"name": name, "value": raw}.
template <class Out>
void PutEnum(Out& out, std::string_view name, std::int64_t raw) {
    out.Put("{\"name\":");
    out.Text(name);
    out.Put(",\"value\":");
    out.Number(raw);
    out.Put('}');
}

// An object or array opens with its bracket and closes with the other one.
inline void Open(Writer& w, char bracket) {
    WritePart(w, [&](auto& out) { out.Comma(); out.Put(bracket); }, false);
}
inline void Close(Writer& w, char bracket) {
    WritePart(w, [&](auto& out) { out.Put(bracket); }, true);
}
inline void BeginObject(Writer& w) { Open(w, '{'); }
inline void EndObject(Writer& w) { Close(w, '}'); }
inline void BeginArray(Writer& w) { Open(w, '['); }
inline void EndArray(Writer& w) { Close(w, ']'); }

// A line end between values; it changes nothing of the commas.
inline void LineEnd(Writer& w) {
    WritePart(w, [&](auto& out) { out.Put('\n'); }, w.comma);
}

// A key (ASCII); the value follows.
inline void Key(Writer& w, std::string_view key) {
    WritePart(w, [&](auto& out) { PutKey(out, key); }, false);
}

void Number(Writer& w, std::int64_t value);
void Bool(Writer& w, bool value);
void Null(Writer& w);
// A code page 437 text as a JSON string.
void Text(Writer& w, std::string_view cp437);
// Bytes as a string of two upper-case hexadecimal digits each.
void Hex(Writer& w, std::string_view bytes);

// A member: the key, then the value.
inline void Member(Writer& w, std::string_view key, std::int64_t value) {
    WritePart(w, [&](auto& out) { PutKey(out, key); out.Number(value); }, true);
}
inline void MemberBool(Writer& w, std::string_view key, bool value) {
    WritePart(w, [&](auto& out) { PutKey(out, key); out.Put(value ? std::string_view("true") : "false"); }, true);
}
inline void MemberText(Writer& w, std::string_view key, std::string_view cp437) {
    WritePart(w, [&](auto& out) { PutKey(out, key); out.Text(cp437); }, true);
}
// A text, or null when it is empty.
inline void MemberTextOrNull(Writer& w, std::string_view key, std::string_view cp437) {
    WritePart(w, [&](auto& out) { PutKey(out, key); PutTextOrNull(out, cp437); }, true);
}
// An enumerated field: {"name": name, "value": raw}; name is ASCII.
inline void MemberEnum(Writer& w, std::string_view key, std::string_view name, std::int64_t raw) {
    WritePart(w, [&](auto& out) { PutKey(out, key); PutEnum(out, name, raw); }, true);
}

}  // namespace unitsrc::json
