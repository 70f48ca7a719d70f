// A streaming JSON writer: values are appended to a buffer as they are given, with no
// tree. Text of the units is code page 437; every byte of it is written as the Unicode
// character that the code page gives it, in UTF-8, so the document is UTF-8 whatever
// the unit holds. Keys are ASCII, given by the caller.
//
// Each call writes one piece: it asks once for room enough for the longest form of
// what it writes, worked out from the lengths of its literals and of its text, and
// writes into that room through a Piece, which checks that it stays inside.
#pragma once

#include <array>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>

#include "textutil/hex.h"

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

// The room of the parts of a piece: a comma; "key": for a key of n bytes; the longest
// number (a sign and 19 digits); a text of n bytes as a string (its quotes and six
// bytes for each byte, the longest escape); n bytes as a string of hex digits.
constexpr std::size_t kCommaRoom = 1;
constexpr std::size_t KeyRoom(std::size_t n) { return kCommaRoom + n + 3; }
constexpr std::size_t kNumberRoom = 20;
constexpr std::size_t TextRoom(std::size_t n) { return 2 + 6 * n; }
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

// One piece of the document, written at its end into room for at most room bytes. Each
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
    // The comma if needed, and "key": (KeyRoom).
    void Key(std::string_view key) {
        Comma();
        Put('"');
        Put(key);
        Put("\":");
    }
    // The decimal digits of value (kNumberRoom).
    void Number(std::int64_t value);
    // A code page 437 text as a JSON string (TextRoom).
    void Text(std::string_view cp437);
    // Bytes as a string of two upper-case hexadecimal digits each (HexRoom).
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

// Most numbers of a unit are words of few digits: those below 10000 are written here,
// the rest by NumberDigits.
void NumberDigits(Piece& piece, std::uint64_t u);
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
        NumberDigits(*this, u);
    }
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

// An object or array opens with its bracket and closes with the other one.
inline void Open(Writer& w, char bracket) {
    Piece piece(w, kCommaRoom + 1);
    piece.Comma();
    piece.Put(bracket);
    piece.Close(false);
}
inline void Close(Writer& w, char bracket) {
    Piece piece(w, 1);
    piece.Put(bracket);
    piece.Close(true);
}
inline void BeginObject(Writer& w) { Open(w, '{'); }
inline void EndObject(Writer& w) { Close(w, '}'); }
inline void BeginArray(Writer& w) { Open(w, '['); }
inline void EndArray(Writer& w) { Close(w, ']'); }

// A line end between values; it changes nothing of the commas.
inline void LineEnd(Writer& w) {
    Piece piece(w, 1);
    piece.Put('\n');
    piece.Close(w.comma);
}

// A key (ASCII); the value follows.
inline void Key(Writer& w, std::string_view key) {
    Piece piece(w, KeyRoom(key.size()));
    piece.Key(key);
    piece.Close(false);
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
    Piece piece(w, KeyRoom(key.size()) + kNumberRoom);
    piece.Key(key);
    piece.Number(value);
    piece.Close(true);
}
inline void MemberBool(Writer& w, std::string_view key, bool value) {
    Key(w, key);
    Bool(w, value);
}
inline void MemberText(Writer& w, std::string_view key, std::string_view cp437) {
    Piece piece(w, KeyRoom(key.size()) + TextRoom(cp437.size()));
    piece.Key(key);
    piece.Text(cp437);
    piece.Close(true);
}
// A text, or null when it is empty.
inline void MemberTextOrNull(Writer& w, std::string_view key, std::string_view cp437) {
    Key(w, key);
    if (cp437.empty())
        Null(w);
    else
        Text(w, cp437);
}
// An enumerated field: {"name": name, "value": raw}; name is ASCII.
inline void MemberEnum(Writer& w, std::string_view key, std::string_view name, std::int64_t raw) {
    Key(w, key);
    BeginObject(w);
    MemberText(w, "name", name);
    Member(w, "value", raw);
    EndObject(w);
}

}  // namespace unitsrc::json
